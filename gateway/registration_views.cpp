// PLACEHOLDER, to be replaced by the registration views that read the registration folder:
// until then both views are empty, so the administrator's panel shows the user form without a
// user list and no registration table.
#include "gateway/registration_views.h"

std::string BuildUserSelect() {
  return std::string();
}

std::string BuildUserRegistrationTable(const std::string&) {
  return std::string();
}
