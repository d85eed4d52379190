// The four list tags. Each reads the count of list cells in cell 2, works out how many records
// the reply holds and writes one row per record in the order the page shows them; the rows
// themselves are written by gateway/pages/rows.cpp.
#include <algorithm>
#include <exception>

#include "gateway/gateway_state.h"
#include "gateway/html.h"
#include "gateway/pages/rows.h"
#include "gateway/pages/tags_detail.h"
#include "gateway/slots.h"
#include "platform/rtl/convert.h"

namespace gateway::tags {

namespace {

struct ListLayout {
  std::int64_t cellsPerRecord;
  std::int64_t firstCell;
  std::int64_t countOffset;  // records = (count - countOffset) div cellsPerRecord
};

ListLayout LayoutOf(ListKind kind) {
  if (kind == ListKind::Patients || kind == ListKind::Doctors)
    return {4, 5, 2};
  return {8, 4, 1};
}

// The records that the count cell announces, less those that would start beyond the reply:
// a reply that claims more records than it holds gives no rows of empty cells.
std::int64_t RecordCount(const TMMessage& message, const ListLayout& layout) {
  const std::int64_t count = rtl::StrToInt(Cell(message, 2));
  const std::int64_t announced = (count - layout.countOffset) / layout.cellsPerRecord;
  const auto size = static_cast<std::int64_t>(message.FReply.size());
  const std::int64_t held =
      size > layout.firstCell
          ? (size - layout.firstCell + layout.cellsPerRecord - 1) / layout.cellsPerRecord
          : 0;
  return std::max<std::int64_t>(0, std::min(announced, held));
}

std::string Row(TServiceinfo& slot, ListKind kind, std::int32_t record, std::int32_t position) {
  switch (kind) {
    case ListKind::Patients:
      return PatientListRow(slot, record);
    case ListKind::Doctors:
      return DoctorListRow(slot, record);
    case ListKind::PatientResults:
      return PatientResultRow(slot, record, position);
    case ListKind::DoctorResults:
      return DoctorResultRow(slot, record, position);
  }
  return std::string();
}

// A result list asked from its start (no page direction) that holds no result.
bool EmptyFromItsStart(const TMMessage& message) {
  return RecordCount(message, LayoutOf(ListKind::PatientResults)) == 0 &&
         message.FDirection.empty();
}

}  // namespace

std::string ResultPagerHidden(const TServiceinfo& slot) {
  try {
    return EmptyFromItsStart(slot.FMessage) ? " hidden" : "";
  } catch (const std::exception&) {
    return std::string();
  }
}

std::string ListRows(TServiceinfo& slot, ListKind kind) {
  try {
    if (!slot.FEndOfList.empty() && kind == ListKind::Patients)
      return EndOfListRow(GatewayState().PatList, slot.FEndOfList);
    if (!slot.FEndOfList.empty() && kind == ListKind::Doctors)
      return EndOfListRow(GatewayState().DocList, slot.FEndOfList);
    const ListLayout layout = LayoutOf(kind);
    const auto records = static_cast<std::int32_t>(RecordCount(slot.FMessage, layout));
    // A result list asked from its start (no page direction) that holds no result is empty:
    // it says so rather than showing an empty table.
    if (records == 0 && slot.FMessage.FDirection.empty()) {
      if (kind == ListKind::PatientResults)
        return ResultListWordsRow(GatewayState().PatEnquiry, "No results for this patient");
      if (kind == ListKind::DoctorResults)
        return ResultListWordsRow(GatewayState().DocEnquiry, "No results for this doctor");
    }
    // A doctor's result list is shown last record first unless the page goes forwards.
    const bool lastFirst = kind == ListKind::DoctorResults && slot.FMessage.FDirection != "N";
    if (kind == ListKind::PatientResults || kind == ListKind::DoctorResults)
      ++slot.FResultListRenders;
    std::string rows;
    for (std::int32_t position = 0; position < records; ++position) {
      if (slot.FListRowsLimit != 0 && rows.size() > slot.FListRowsLimit)
        break;
      const std::int32_t record = lastFirst ? records - 1 - position : position;
      rows += Row(slot, kind, record, position);
    }
    return rows;
  } catch (const std::exception& failure) {
    return "Server Error Message - " + HtmlEscape(failure.what());
  }
}

}  // namespace gateway::tags
