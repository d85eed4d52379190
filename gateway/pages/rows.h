// The rows of the four list tags: every row is a form of its own that posts to the gateway when
// its go button is pressed and carries, in hidden fields, the patient, doctor or result it stands
// for together with a fresh session stamp and the access token. The visible table cells follow
// a configured column list (names separated by ","). Values that come from the results server
// are escaped wherever they are written into the page.
#pragma once

#include <cstdint>
#include <string>

#include "messages/talvenorchatunit.h"

class TServiceinfo;

// " bgcolor=\"<AltTableColour>\"" at even display positions, empty at odd ones.
std::string RowColour(std::int32_t position);

// The table cells of list record i (cells 4i+5 to 4i+8) followed by the row's end (session
// stamp, return count, access token, "</form></tr>"). Empty when the record's code cell is
// empty. Writes the fallback texts "UNKNOWN", "????????" and "Address unknown" into empty name,
// third and address cells of the reply. Column names match in any case.
std::string BuildListRow(const std::string& columns, TMMessage& message, std::int32_t record);

// The beginning of result record i's row (table row, form posting to "/resq", go-button cell,
// RESULTID field) followed by its table cells, coloured for display position p. Column names
// match as written (upper case).
std::string BuildResultRow(const std::string& columns, const TMMessage& message,
                           std::int32_t record, std::int32_t position);

// The graph submit button "RESULTGRAPH" when the flag holds the letter c in either case.
std::string MakeGraphButton(const std::string& flag);

// The image button of a result when images are shown: the configured button HTML with the
// identifier and its stamped token filled in, or the default button calling GetURLS.
std::string MakeImageButton(const std::string& id);

namespace gateway {

// The four kinds of row, written by PTLIST, DOCLIST, PTRESULTLIST and DOCRESULTLIST.
// A patient-list row also sets the gender and date of birth of the slot's patient.
std::string PatientListRow(TServiceinfo& slot, std::int32_t record);
std::string DoctorListRow(TServiceinfo& slot, std::int32_t record);
// The one row of a patient or doctor list page that has been paged past an end: the label
// across the go-button cell and the cells of the column list, with no form and no button.
std::string EndOfListRow(const std::string& columns, const std::string& label);
// The one row of a result list that holds no result: the label across the go-button cell and
// the cells of the result column list (names as written).
std::string ResultListWordsRow(const std::string& columns, const std::string& label);
std::string PatientResultRow(TServiceinfo& slot, std::int32_t record, std::int32_t position);
// Fewer characters than any row of PTRESULTLIST or DOCRESULTLIST can have for `message`: the
// hidden fields that both kinds of row always write, at their length with empty values.
std::size_t LeastResultRowLength(const TMMessage& message);
std::string DoctorResultRow(TServiceinfo& slot, std::int32_t record, std::int32_t position);

}  // namespace gateway
