// TCorvaneModule: the web module of the results gateway. Every instance carries the same action
// items; the first instance of the process sets up GatewayState. The handlers of the items are
// defined in the action files (gateway/actions_*.cpp), each registering itself with
// CORVANE_ACTION (gateway/action_registry.h); an item whose handler is not linked in handles
// nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/web/request.h"
#include "platform/web/response.h"
#include "platform/web/web_module.h"

class TCorvaneModule : public web::TWebModule {
 public:
  // The items in dispatch order, bound to the handlers that are linked in; OnCreate is
  // WebModuleCreate.
  TCorvaneModule();

  // Creation event of every instance: the first call of the process sets up GatewayState;
  // concurrent calls wait for it; later calls return at once.
  void WebModuleCreate(web::TWebModule& Sender);

  // ---- Work slots ----
  // A free slot (1 to 300), reset and marked busy for the caller; 0 when none could be had.
  std::int32_t GetNextUser();
  // Resets slot N's request fields and its message for a new request.
  void Clearvalues(std::int32_t N);

  // ---- Session check ----
  // 1 valid, -1 altered, -99 expired (logged), -999 malformed. Never raises.
  std::int32_t WhoCheck(const std::string& S);
  // The standard answer to a failed check (Result < 0): the log line and the redirect to the
  // site's page for that result. Every action that checks the stamp answers failures with it.
  void AnswerFailedSessionCheck(std::int32_t Result, web::TWebResponse& Response);
  // Checks the posted form field "SESSIONID"; on failure answers with the standard answer and
  // gives false, so that an action reads: if (!SessionCheckPassed(Request, Response)) return;
  bool SessionCheckPassed(const web::TWebRequest& Request, web::TWebResponse& Response);

  // ---- Results-server exchange ----
  // Sends slot N's message to the results server and reads the reply into it: 99 for a
  // complete reply, 0 when no transport is configured, -1, -2, -10, -999 or -9999 for a
  // transport failure. Some failures set the response content (replaced by the caller's page).
  std::int32_t ServerExchange(std::int32_t N, web::TWebResponse& Response);
  // For the five failure codes: the code's title, description and advice in slot N's reply
  // fields and the page "comms_error.htm" as the response content. Other codes change nothing.
  void ShowCommsError(std::int32_t N, std::int32_t Code, web::TWebResponse& Response);

  // ---- Action handlers (defined in the action files) ----
  void CorvaneModulelogonAction(web::TWebActionItem& Sender, web::TWebRequest& Request,
                                web::TWebResponse& Response, bool& Handled);
  void CorvaneModulePQueryAction(web::TWebActionItem& Sender, web::TWebRequest& Request,
                                 web::TWebResponse& Response, bool& Handled);
  void respatlqAction(web::TWebActionItem& Sender, web::TWebRequest& Request,
                      web::TWebResponse& Response, bool& Handled);
  void CorvaneModuleresqAction(web::TWebActionItem& Sender, web::TWebRequest& Request,
                               web::TWebResponse& Response, bool& Handled);
  void CorvaneModuleResdoclqAction(web::TWebActionItem& Sender, web::TWebRequest& Request,
                                   web::TWebResponse& Response, bool& Handled);
  void CorvaneModuleshowerrorAction(web::TWebActionItem& Sender, web::TWebRequest& Request,
                                    web::TWebResponse& Response, bool& Handled);
  void CorvaneModuleResButtonAction(web::TWebActionItem& Sender, web::TWebRequest& Request,
                                    web::TWebResponse& Response, bool& Handled);
  void CorvaneModuleAskforCookieAction(web::TWebActionItem& Sender, web::TWebRequest& Request,
                                       web::TWebResponse& Response, bool& Handled);
  void CorvaneModuleCheckAuthorityAction(web::TWebActionItem& Sender, web::TWebRequest& Request,
                                         web::TWebResponse& Response, bool& Handled);
  void CorvaneModuleDeleteCookieAction(web::TWebActionItem& Sender, web::TWebRequest& Request,
                                       web::TWebResponse& Response, bool& Handled);
  void CorvaneModuleUserInfoAction(web::TWebActionItem& Sender, web::TWebRequest& Request,
                                   web::TWebResponse& Response, bool& Handled);
  void CorvaneModuleChangePasswdAction(web::TWebActionItem& Sender, web::TWebRequest& Request,
                                       web::TWebResponse& Response, bool& Handled);
  void CorvaneModuleShowBusyStatusAction(web::TWebActionItem& Sender, web::TWebRequest& Request,
                                         web::TWebResponse& Response, bool& Handled);
  void CorvaneModuleSetDebugLevelAction(web::TWebActionItem& Sender, web::TWebRequest& Request,
                                        web::TWebResponse& Response, bool& Handled);
  void CorvaneModuleWebActionItem1Action(web::TWebActionItem& Sender, web::TWebRequest& Request,
                                         web::TWebResponse& Response, bool& Handled);
  void CorvaneModuleshowPasswordAction(web::TWebActionItem& Sender, web::TWebRequest& Request,
                                       web::TWebResponse& Response, bool& Handled);
  void CorvaneModuleAuthoriseAction(web::TWebActionItem& Sender, web::TWebRequest& Request,
                                    web::TWebResponse& Response, bool& Handled);
  void CorvaneModuleLogOffAction(web::TWebActionItem& Sender, web::TWebRequest& Request,
                                 web::TWebResponse& Response, bool& Handled);
  void CorvaneModulegetZVProceduresAction(web::TWebActionItem& Sender, web::TWebRequest& Request,
                                          web::TWebResponse& Response, bool& Handled);
};
