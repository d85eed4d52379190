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

// The rows-per-page counts that the search forms offer: a patient's result rows run to about
// 2,000 characters each (hidden fields, session stamp and access token included), so a page of
// the largest count stays well under kResultListPageLimit with the page around it.
inline constexpr int kRowsPerPageChoices[] = {5, 10};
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
