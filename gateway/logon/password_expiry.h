// What the access data says about the user's password: the results server writes the days left
// before it expires into the access text (field 6) at logon. At 0 or below the password has
// expired, and the access data is good for the password change only.
#pragma once

#include <string>

namespace gateway {

// Whether the access token (as the pages carry it) says the password has expired. A token without
// a whole number in that field says nothing, and so no.
bool PasswordExpired(const std::string& accessToken);

}  // namespace gateway
