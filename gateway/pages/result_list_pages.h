// Lists in a reply: reversing the records of a patient, doctor or result list in place, and
// producing a result-list page under the page-length limit.
#pragma once

#include <cstdint>
#include <string>

#include "platform/web/response.h"

class TServiceinfo;

namespace gateway {

// The longest result-list page, in characters; longer pages lose rows.
inline constexpr std::size_t kResultListPageLimit = 32000;

// The rows-per-page counts that the search forms offer for patient and doctor name lists, which
// have no page-length limit.
inline constexpr int kNameListRowChoices[] = {10, 20, 50};

// The rows-per-page counts that result lists offer: every count of five that fits the page
// limit. The longest result row is a patient's: its table cells and go button (about 700
// characters of markup with the description, dates, codes and the requesting doctor), then
// about 25 hidden fields of 30 to 45 characters of markup each with their values (the
// patient's names and address, the doctor, the session stamp, and the access token, which
// alone runs to some 350), about 2,000 characters in all. The page around the rows (header,
// patient facts, pager and search form) is about 6,000 characters, so (32,000 - 6,000) / 2,000
// = 13 rows fit: 5 and 10. A larger count posted (a name-list count that led straight to one
// patient's results) or a row that exceeds this (an unusually long name or address) is still
// kept under the limit by AnswerUnderPageLimit, which drops rows.
inline constexpr int kResultListRowChoices[] = {5, 10};

// The count both kinds of list start with, offered by both.
inline constexpr int kDefaultRowsPerPage = 10;

// Reverses, in the reply of slot `slot`, the order of the (cell 2 - 2) div 4 records of 4 cells
// from cell 5 (patient and doctor lists). Cells inside a record keep their order; fewer than
// two whole records leave the reply unchanged. A cell 2 that is not a whole number raises
// rtl::EConvertError.
void reverseptlist(std::int32_t slot);

// The same for the (cell 2 - 1) div 8 records of 8 cells from cell 4 (result lists).
void reverseptRESlist(std::int32_t slot);

// Answers `templateName` (or its `fallback` when it cannot be read) and, while the page is
// longer than kResultListPageLimit and reply cell 2 is 9 or more, lowers cell 2 from n to
// ((n - 2) div 4) * 4 - 2 and produces the page again. The last page produced is the answer.
// The rows dropped are the last ones, or with `dropFirstRows` (a previous page turned round,
// whose last rows are those next to the page the user came from) the first ones.
void AnswerUnderPageLimit(TServiceinfo& slot, web::TWebResponse& response,
                          const std::string& templateName, const std::string& fallback,
                          bool dropFirstRows = false);

}  // namespace gateway
