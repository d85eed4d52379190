// The path of the running module's own file: a shared library finds its own file, not the
// program that loaded it.
#pragma once

#include <string>

namespace fsys {

// Full path of the module file (program or shared library) whose code or data holds
// `addressInModule`. Pass the address of something with internal linkage (a static variable or
// function of the calling module), so that symbol interposition cannot hand over another
// module's copy. The main program answers its own file (/proc/self/exe); a shared library
// answers the path it was loaded from, made absolute. Empty when the system cannot say.
std::string ModuleFileOf(const void* addressInModule);

// Full path of the program file of the process; empty when the system cannot say.
std::string ProgramFile();

}  // namespace fsys
