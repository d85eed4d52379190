/*
 * Builds the module's view of a request over RequestData. The method kind is fixed at
 * construction, server variables are asked through the data's callback, and each field list is
 * parsed on its first call and cached in a mutable optional, so later calls return the same list.
 */
#include "platform/web/request.h"

#include "platform/rtl/convert.h"
#include "platform/web/form_fields.h"

namespace web {

TMethodType MethodTypeOf(const std::string& method) {
  if (SameFieldName(method, "GET"))
    return TMethodType::mtGet;
  if (SameFieldName(method, "PUT"))
    return TMethodType::mtPut;
  if (SameFieldName(method, "POST"))
    return TMethodType::mtPost;
  if (SameFieldName(method, "HEAD"))
    return TMethodType::mtHead;
  return TMethodType::mtAny;
}

// methodType_ reads data_.method, which works because data_ is declared, and so initialized,
// first.
TWebRequest::TWebRequest(RequestData data)
    : data_(std::move(data)), methodType_(MethodTypeOf(data_.method)) {}

std::string TWebRequest::GetFieldByName(const std::string& variable) const {
  // Without a callback every variable reads as empty.
  if (!data_.serverVariable)
    return {};
  return data_.serverVariable(variable).value_or(std::string());
}

int TWebRequest::ContentLength() const {
  int length = -1;
  // An absent variable is empty text and fails the conversion, giving -1.
  if (!rtl::TryStrToInt(GetFieldByName("CONTENT_LENGTH"), length))
    return -1;
  return length;
}

const TStrings& TWebRequest::QueryFields() const {
  if (!queryFields_)
    queryFields_ = ParseQueryFields(data_.query);
  return *queryFields_;
}

const TStrings& TWebRequest::ContentFields() const {
  if (!contentFields_)
    contentFields_ = ParseContentFields(data_.content);
  return *contentFields_;
}

// The cookie list comes from the HTTP_COOKIE server variable.
const TStrings& TWebRequest::CookieFields() const {
  if (!cookieFields_)
    cookieFields_ = ParseCookieFields(Cookie());
  return *cookieFields_;
}

}  // namespace web
