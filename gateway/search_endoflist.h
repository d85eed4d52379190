// The end-of-list record that a patient search writes into the result list of its single
// patient when that list holds no record, so that the page shows one row saying so and keeps
// the paging keys. The builds differ only in the row's word: each links its own
// PatientEndOfListWord.
#pragma once

#include <string>

#include "messages/talvenorchatunit.h"
#include "platform/web/string_list.h"

namespace gateway {

// Makes `reply` exactly 12 cells long (cells 0, 1 and 3 kept) holding one 8-cell record from
// cell 4: the posted bottom record and date when the upper-cased `pageDirection` is "N", else
// the top ones; its description, name and department read PatientEndOfListWord + " OF LIST".
void WritePatientEndOfList(TStringarray& reply, const web::TStrings& form,
                           const std::string& pageDirection);

// The word of the end-of-list row for the page direction (defined by each build).
std::string PatientEndOfListWord(const std::string& pageDirection);

}  // namespace gateway
