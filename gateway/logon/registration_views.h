// The user registrations: their folder and file names, and the two views that the USERACCESS
// and ACCESSRESPONSE tags show to users with a high access level: a select of the registered
// users and the registration table of one user.
#pragma once

#include <string>
#include <string_view>

// A select element named "WHICHUSER" listing the registered users.
std::string BuildUserSelect();

// The registration table of `userName`: the files whose user (RegistrationFileUser) is that
// name, compared without regard to case, never read as a pattern; or a paragraph saying there is
// none.
std::string BuildUserRegistrationTable(const std::string& userName);

namespace gateway {

// The registration folder setting as configured.
std::string RegistrationFolder();

// The folder joined with `fileName`: a "/" between them unless the folder is empty or already
// ends with one.
std::string RegistrationFilePath(std::string_view fileName);

// False for a user name that must never become part of a file name, a registration's labelled
// lines or a listing mask: an empty one, or one holding "/", "\", ":" or a control byte (NUL,
// CR, LF, tab and the like).
bool SafeRegistrationUserName(std::string_view userName);

// True for a user name holding "*", "?" or "[": a folder listing reads these as a pattern, so
// such a name is refused at registration.
bool HoldsListingPattern(std::string_view userName);

// The user of a registration file's name "<user>_<code>.qnu": the part before the last "_" (the
// code holds none); empty when the name has no "_".
std::string RegistrationFileUser(std::string_view fileName);

// The name of the security cookie of `userName`: "Corvane_" followed by the user name, whose
// bytes that a cookie name may hold as they are (visible ASCII but the separators
// ( ) < > @ , ; : \ " / [ ] ? = { } and "%") stay, and every other byte is written %XX
// (upper-case hexadecimal). Since "%" itself is written %25, two names never share a cookie.
// Plain names keep the cookie name they always had; nothing in a user name can end the cookie's
// name or add attributes of its own.
std::string SecurityCookieName(std::string_view userName);

}  // namespace gateway
