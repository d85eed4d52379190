// Work slots: each request of the gateway works on one TServiceinfo, taken with
// TCorvaneModule::GetNextUser and freed (FBusy false) on every way out of the action. The
// process has 300, made once at set-up. Allocation is serialised by the user lock. A freed
// slot gives back any large text or reply its request left in it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "gateway/atomic_text.h"
#include "messages/talvenorchatunit.h"
#include "platform/net/tcp_client.h"
#include "platform/rtl/datetime.h"
#include "platform/web/page_producer.h"

// The patient of a request.
namespace gateway {

// The results server's word on a slot's access token, as far as the request has asked for it.
enum class AccessVerdict { Unasked, Honoured, Refused };

}  // namespace gateway

struct TPatientDetails {
  std::string Surname;
  std::string GivenNames;
  std::string Gender;
  std::string DateOfBirth;
  std::string Address;
};

// One work slot. A busy slot belongs to its request alone; FBusy is atomic (the owner clears it
// without the lock) and FUName and FPatientName may be read by the status page at any time.
class TServiceinfo {
 public:
  // Free, every text empty, FBusySince and FIndex 0; its page producer's tag event is bound to
  // ProducerHTMLTag of this slot.
  TServiceinfo();
  TServiceinfo(const TServiceinfo&) = delete;
  TServiceinfo& operator=(const TServiceinfo&) = delete;

  // The tag handler of the slot's page producer: replaces the transparent tag `TagString` by
  // the text it leaves in `ReplaceText` (empty on entry).
  void ProducerHTMLTag(web::TPageProducer& Sender, web::TTag Tag, const std::string& TagString,
                       web::TStrings& TagParams, std::string& ReplaceText);

  std::atomic<bool> FBusy{false};
  gateway::AtomicText FUName;
  gateway::AtomicText FPatientName;
  std::string FAddress;
  std::string FDocName;
  std::string FDocProv;
  std::string FDocAddress;
  rtl::TDateTime FBusySince = 0;
  std::string FNewBackColour;
  web::TPageProducer FProducer;
  std::string FMethod;
  TWinshoeClient FClient;
  TMMessage FMessage;
  std::string FAuthorisationCode;
  std::int32_t FIndex = 0;
  bool FIPVerification = false;
  // What the results server said of the slot's access token during this request: nothing yet,
  // honoured, or no longer honoured (logged off, password changed, expired password).
  gateway::AccessVerdict FAccessVerdict = gateway::AccessVerdict::Unasked;
  // HTML that the gateway writes itself for the "PasswordResponse" tag (a refusal of the
  // password form); while empty the tag shows the reply's text, escaped.
  std::string FPasswordNotice;
  // HTML advice that the gateway writes itself for the "whattodo" tag (a transport failure);
  // while empty the tag shows the advice of the results server's reply, escaped.
  std::string FAdviceHtml;
  std::string FPtResult;
  std::string FViewingDetails;
  TPatientDetails FPatient;
  std::string FCollectionDate;
  std::string FResultDate;
  std::string FOnlineDate;
  std::string FReportedDate;
  std::string FPrimaryResult;
  // The label of the one row that a patient or doctor list page shows when paging has run past
  // an end of the list (its reply then holds the end record's keys); empty otherwise.
  std::string FEndOfList;
  // What the search page shows after a search that matched nothing: the typed text, kept in
  // the search field, and the notice saying so.
  std::string FSearchText;
  std::string FSearchNotice;
  // While a page is cut down to the page-length limit: the length past which the list tags
  // stop writing rows (such a page is too long whatever follows); 0 writes every row.
  std::size_t FListRowsLimit = 0;
  // How many times a result-list tag has written its rows since the slot was taken.
  std::int32_t FResultListRenders = 0;
  // The longest the request's exchange with the results server may take, all attempts and
  // waits together, in milliseconds (a logon's own deadline); 0: the transport's own timeouts.
  std::int32_t FExchangeTimeoutMs = 0;
};

// Takes the user lock: up to 25 tries, each waiting up to a random 0 to 9 ms and woken as soon
// as the holder frees the lock. The ticket (1 to 300, the
// advanced NextUser), or -1 when the lock stayed taken by others.
std::int32_t AcquireUserLock();

// Frees the user lock; always true. Only the thread that took it may call this.
bool ReleaseUserLock();

// True when the clock's time is later than `Since` plus one hour.
bool BusyTooLong(rtl::TDateTime Since);

namespace gateway {

// Frees the slot of a request when the action leaves, by any way out:
//   const int n = GetNextUser(); if (n == 0) { ...busy text...; return; }
//   SlotRelease release(n);
class SlotRelease {
 public:
  explicit SlotRelease(std::int32_t slot) : slot_(slot) {}
  ~SlotRelease();
  SlotRelease(const SlotRelease&) = delete;
  SlotRelease& operator=(const SlotRelease&) = delete;

 private:
  std::int32_t slot_;
};

}  // namespace gateway
