// Shared by the tag handler's files: reading reply cells and the replacements of the tags that
// need more than a copied value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messages/talvenorchatunit.h"

class TServiceinfo;

namespace gateway::tags {

// Reply cell n (from 0); an empty text when n is negative or the reply does not hold it.
std::string Cell(const TMMessage& message, std::int64_t n);

// The search form's choice of patient index that a page carries on: "D" (by date of birth) when
// the message's index mode is "D", otherwise "N" (by name or code). Every form of a page that
// leads to another page with the search form posts it as "INDEX", so that the choice stays for
// the session.
std::string SearchIndexChoice(const TMMessage& message);

// The access levels of the slot's access token: field 3 of the decoded token, cut at bytes 253,
// at most 10 levels, a part that is not a whole number counting as 0. Derived afresh on every
// call of the tag handler.
std::vector<std::int32_t> AccessLevels(const TServiceinfo& slot);

std::string DaysLeft(const TServiceinfo& slot);
// " hidden" when the password has expired (an attribute of the password page's search), else "".
std::string SearchHidden(const TServiceinfo& slot);
std::string PasswordResponse(const TServiceinfo& slot);
// " hidden" on a page's session bar (the time the page stays active and Log off) when the results
// server refused the page's access data as logged off or expired (error 201 or 202): that
// session has ended. Otherwise "".
std::string SessionEndedHidden(const TServiceinfo& slot);
std::string UserAccessForm(const TServiceinfo& slot);

// The four list tags: the rows of every record, or "Server Error Message - " and the failure.
enum class ListKind { Patients, Doctors, PatientResults, DoctorResults };
std::string ListRows(TServiceinfo& slot, ListKind kind);

// " hidden" on a result list's pager when the list holds no result from its start, which the
// list says in words: there is no page before or after it. Otherwise "".
std::string ResultPagerHidden(const TServiceinfo& slot);

// The hidden paging fields of a list or result page, chosen by the reply type in cell 1.
std::string ButtonData(const TServiceinfo& slot);

}  // namespace gateway::tags
