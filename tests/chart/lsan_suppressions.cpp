// Fontconfig keeps its font patterns in caches linked by encoded offsets rather than plain
// pointers, so the leak checker takes them for leaks; they stay bounded however many charts are
// drawn. Only those libraries' own allocations are exempt.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libcairo.so\n";
}
