// The graph page's radio inputs from any reply: the input is split into reply cells at the field
// separator, as the reply reader would leave them. The only failure allowed out is the date
// conversion error of the first point, which ends the page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/common/reply_cells.h"
#include "gateway/pages/graph_radios.h"
#include "gateway/slots.h"
#include "platform/rtl/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TServiceinfo slot;
  // Cell 0 stays empty and the input fills the cells from 1 on, as its corpus was made.
  slot.FMessage.FReply = fuzz_support::ReplyCells(data, size);
  slot.FMessage.FReply.insert(slot.FMessage.FReply.begin(), std::string());
  try {
    (void)BuildGraphRadios(slot);
  } catch (const rtl::EConvertError&) {
  }
  return 0;
}
