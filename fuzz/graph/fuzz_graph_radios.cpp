// The graph page's radio inputs from any reply: the input is split into reply cells at the field
// separator, as the reply reader would leave them. The only failure allowed out is the date
// conversion error of the first point, which ends the page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gateway/graph_radios.h"
#include "gateway/slots.h"
#include "platform/rtl/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TServiceinfo slot;
  TStringarray& reply = slot.FMessage.FReply;
  reply.emplace_back();
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\x1c')
      reply.emplace_back();
    else
      reply.back() += c;
  }
  try {
    (void)BuildGraphRadios(slot);
  } catch (const rtl::EConvertError&) {
  }
  return 0;
}
