// The end-of-list records that the search writes into a paging reply that holds no record, so
// that the page shows one row saying which end the user has reached and keeps paging keys from
// which both buttons turn round without losing or repeating a row. The builds differ only in the
// word of the bottom row: each links its own EndOfListWord.
#pragma once

#include <string>

#include "messages/talvenorchatunit.h"
#include "platform/web/string_list.h"

class TServiceinfo;

namespace gateway {

// The word of an end row: `bottom` for the bottom of the list as shown (reached with the next
// button), otherwise the top (reached with the previous button). Defined by each build.
std::string EndOfListWord(bool bottom);

// Makes `reply` exactly 12 cells long (cells 0, 1 and 3 kept) holding one 8-cell result record
// from cell 4 whose description, name and department read EndOfListWord + " OF LIST". The record
// names no result (empty key, no viewed date, so its row has no go button) and carries `date`:
// the date of the oldest result when the oldest end was reached, empty at the newest end. The
// results server reads an empty position as beyond the newest result and a date alone as the
// beginning of that minute, so either button pages correctly from this row.
void WriteResultEndOfList(TStringarray& reply, bool bottom, const std::string& date);

// The end record of a single patient's result list (newest first): the bottom is its oldest end,
// reached with direction "N", whose date is the posted "BOTDATE".
void WritePatientEndOfList(TStringarray& reply, const web::TStrings& form,
                           const std::string& pageDirection);

// Replaces a patient or doctor list reply that holds no record by one 4-cell record from cell 5
// whose keys stand after every name (`bottom`: 0xFF) or before every name (empty), in both the
// name order and the date-of-birth order, and sets the slot's end-row label, which the list tags
// show in place of the record.
void WriteNameListEndOfList(TServiceinfo& slot, bool bottom);

}  // namespace gateway
