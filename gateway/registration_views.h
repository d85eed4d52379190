// The two views of the user registrations that the USERACCESS and ACCESSRESPONSE tags show to
// users with a high access level: a select of the registered users and the registration table
// of one user.
#pragma once

#include <string>

// A select element named "WHICHUSER" listing the registered users.
std::string BuildUserSelect();

// The registration table of `userName`, or a paragraph saying there is none.
std::string BuildUserRegistrationTable(const std::string& userName);
