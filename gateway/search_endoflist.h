// The end-of-list record that a patient search writes into the result list of its single
// patient when that list holds no record, so that the page shows one row saying so and keeps
// the paging keys. A build with another wording links its own definition.
#pragma once

#include <string>

#include "messages/talvenorchatunit.h"
#include "platform/web/string_list.h"

namespace gateway {

// Makes `reply` exactly 12 cells long (cells 0, 1 and 3 kept) holding one 8-cell record from
// cell 4: the posted bottom record and date when the upper-cased `pageDirection` is "N", else
// the top ones.
void WritePatientEndOfList(TStringarray& reply, const web::TStrings& form,
                           const std::string& pageDirection);

}  // namespace gateway
