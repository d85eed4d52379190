// Drawing a chart loads fonts through fontconfig, whose caches link their entries by encoded
// offsets instead of pointers; the leak checker takes those for leaks. Only the font and drawing
// libraries' own allocations are exempt.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libcairo.so\n";
}
