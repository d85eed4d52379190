// Cutting a result report (the HTML text of a RESQ reply) into the display fields of the work
// slot that the result page shows: the result text, the viewing details, the dates, the primary
// result, the patient's date of birth and gender and the doctor's provider number.
#pragma once

class TServiceinfo;

namespace gateway {

// Empties the report fields of the slot, so that no page shows a value of an earlier request.
void ClearReportFields(TServiceinfo& slot);

// Cuts the report in reply cell 4 of the slot's message (stored back without its end marker)
// into the slot's fields; an unvalidated report shows only the "Results Pending" line. A field
// whose marker is missing is empty.
void CutReport(TServiceinfo& slot);

}  // namespace gateway
