// One request of every kind that carries access data, framed as the gateway frames it, for tests
// that replay access data everywhere: what refuses it must refuse it at every kind.
#pragma once

#include <string>
#include <vector>

#include "common/corvaneencrypt.h"
#include "messages/talvenorchatunit.h"

namespace results_server::testing {

struct RequestOfKind {
  std::string kind;
  std::string frame;
};

// The log off request as the contract with the gateway frames it: its one field is the access
// data as the server issued it.
inline std::string LogOffFrame(const std::string& accessData, const std::string& id = "logoff-1") {
  return std::string("\x02") + id + "\x1CLOGOFFQ\x1C" + "1\x1C" + accessData + "\x03";
}

// Every request kind with the access data of `user`. Each is answered (not refused for its
// access) by valid access data; the password change names a wrong old password, so that it is
// answered with a refusal of the password (401), not a change.
inline std::vector<RequestOfKind> RequestsOfEveryKind(const std::string& accessData,
                                                      const std::string& user,
                                                      bool withLogOff = true) {
  const std::string scrambled = EncodeText(accessData, GatewayKey());
  std::vector<RequestOfKind> requests;
  auto add = [&](const char* kind, std::int32_t type, auto fill) {
    TMMessage m;
    m.FMsgType = type;
    m.FMessageID = std::string("id-") + kind;
    m.FAccess = scrambled;
    m.FReturnCount = "20";
    fill(m);
    requests.push_back({kind, m.BuildRequest()});
  };
  add("PATQ", talvenorchat::kPATQ, [](TMMessage& m) {
    m.FSearchKey = "1000001";
    m.FIndexMode = "N";
  });
  add("DOCQ", talvenorchat::kDOCQ, [](TMMessage& m) { m.FSearchKey = "D001"; });
  add("RESPATLQ", talvenorchat::kRESPATLQ, [](TMMessage& m) { m.FURCode = "1000001"; });
  add("RESDOCLQ", talvenorchat::kRESDOCLQ, [](TMMessage& m) { m.FDocCode = "D001"; });
  add("RESQ", talvenorchat::kRESQ, [](TMMessage& m) { m.FResultID = "100001"; });
  add("RESGQ", talvenorchat::kRESGQ, [](TMMessage& m) { m.FProcedureID = "100001"; });
  add("PROCQ", talvenorchat::kPROCQ, [](TMMessage&) {});
  add("PSWDQ", talvenorchat::kPSWDQ, [&](TMMessage& m) {
    m.FUserName = user;
    m.FOldPassword = "not-the-password";
    m.FNewPassword = "Never-Set-1";
  });
  if (withLogOff)
    requests.push_back({"LOGOFFQ", LogOffFrame(accessData, "id-LOGOFFQ")});
  return requests;
}

// True when the reply refuses the request for its access data (error 201 or 202).
inline bool RefusedForAccess(const std::vector<std::string>& reply) {
  return reply.size() > 3 && reply[1] == "15" && (reply[3] == "201" || reply[3] == "202");
}

// A password change of `user` with the access data as the server issued it (scrambled here as
// the gateway sends it).
inline TMMessage PasswordChange(const std::string& access, const std::string& user,
                                const std::string& oldPassword, const std::string& newPassword) {
  TMMessage m;
  m.FMsgType = talvenorchat::kPSWDQ;
  m.FMessageID = "pw-1";
  m.FAccess = EncodeText(access, GatewayKey());
  m.FUserName = user;
  m.FOldPassword = oldPassword;
  m.FNewPassword = newPassword;
  return m;
}

}  // namespace results_server::testing
