// The user registrations: their folder and file names, and the two views that the USERACCESS
// and ACCESSRESPONSE tags show to users with a high access level: a select of the registered
// users and the registration table of one user.
#pragma once

#include <string>
#include <string_view>

// A select element named "WHICHUSER" listing the registered users.
std::string BuildUserSelect();

// The registration table of `userName`, or a paragraph saying there is none.
std::string BuildUserRegistrationTable(const std::string& userName);

namespace gateway {

// The registration folder setting as configured.
std::string RegistrationFolder();

// The folder joined with `fileName`: a "/" between them unless the folder is empty or already
// ends with one.
std::string RegistrationFilePath(std::string_view fileName);

// False for a user name that must never become part of a file name or a listing mask: one
// holding "/", "\", ":" or a NUL byte.
bool SafeRegistrationUserName(std::string_view userName);

// True for a user name that may follow "Corvane_" in a cookie name: letters, digits, ".", "_"
// and "-" only. Anything else could end the name and add attributes of its own to the cookie.
bool PlainCookieUserName(std::string_view userName);

}  // namespace gateway
