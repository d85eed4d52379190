#!/usr/bin/env python3
"""Writes hand-made seed inputs of the three targets that reach past the access checks.

Each seed takes one branch of an action, a row builder or a request handler that the grown
corpora did not reach: every action with its refusals and its success, paging each way, empty and
full replies, transport failures, the settings bits of the gateway target, the settings cell of
the render target, every request type of the results server with its parameter variants and
every refusal of its access check. The input formats are described at the top of each target.

Usage: fuzz/make_seeds.py OUTPUT_FOLDER  (writes OUTPUT_FOLDER/<target>/seed-<what>)
"""
import os
import sys

FS, STX, ETX = "\x1c", "\x02", "\x03"

# ---- fuzz_gateway_request -------------------------------------------------------------------

ACTIONS = [
    "/logon", "/Authorise", "/PQuery", "/respatlq", "/ResDoclq", "/resq", "/ResButton",
    "/security", "/checkauthority", "/deleteAuthority", "/userinfo", "/changePasswd",
    "/ShowPassword", "/getZVProcedures", "/showerrors", "/showBusy", "/setlog", "/showinfo",
    "/resgq", "/nothing"]
GET, POST = 0, 1
OTHER_COMPUTER, HTTPS, OTHER_COLUMNS, STRICT = 4, 8, 16, 128
DEBUG1, DEBUG6, DEBUG10 = 32, 64, 96
SESSION = "SESSIONID=@STAMP@&ACCESS=@ACCESS@"


def reply(*cells, ident="@ID@"):
    return STX + FS.join(list(cells) + [ident]) + ETX


def error_reply(number="3", text="bad password", kind="USERIDQ"):
    return reply("ERROR", "15", "Check and try again.", number, text, kind, "")


LOGON_OK = reply("USERIDR", "2", "clinician", "Welcome, Dr Casey Morgan.", "OK", "Dr Casey Morgan",
                 "3", "30", "01/01/2027", "15/12/2026 10:00", "", "@ACCESSDATA@")
LOGON_EXPIRING = reply("USERIDR", "2", "clinician", "Welcome.", "OK", "Dr", "3", "2", "", "", "",
                       "clinician|Dr|3|x|y|2")
LOGON_FAULTY_DAYS = reply("USERIDR", "2", "clinician", "Welcome.", "OK", "Dr", "3", "2", "", "",
                          "", "clinician|Dr|3|x|y|soon")
LOGON_NO_STATUS = reply("USERIDR", "2", "clinician", "Welcome.", "", "Dr", "3", "2", "", "", "",
                        "@ACCESSDATA@")
ONE_PATIENT = reply("PATR", "4", "11", "1000001", "MARTIN", "Helen", "", "1 Main St", "Town", "",
                    "", "", "F", "09/09/1961")


def patient_records(count):
    cells = []
    for i in range(count):
        cells += [f"100000{i + 1}", f"NAME{i}, Given <x{i}>", "M 0{}/02/1960".format(i % 9 + 1),
                  f"{i} Main St"]
    return cells


def patient_list(count, index="N"):
    return reply("PATR", "5", str(2 + 4 * count), index, "M", *patient_records(count))


def doctor_list(count):
    cells = []
    for i in range(count):
        cells += [f"D00{i + 1}", f"KELLY{i}, Kim", f"P{i}", f"{i} Surgery Rd"]
    return reply("DOCR", "8", str(2 + 4 * count), "D", "K", *cells)


ONE_DOCTOR = reply("DOCR", "7", "12", "D003", "Dr", "Kim", "KELLY", "1 Surgery Rd", "Town",
                   "P123", "", "", "", "", "Shire")


def result_rows(count, other="JACKSON, Amy"):
    cells = []
    viewed = ["22/05/2022 12:00*V", "*NV", "", "01/01/2023"]
    for i in range(count):
        cells += [f"10000{i + 1} HBA1C", "HbA1c <x>", f"2{i % 8}/05/2022 11:38", viewed[i % 4],
                  "D001", other, "C" if i % 2 == 0 else "", "BIOCHEM"]
    return cells


def patient_results(count, total=None):
    size = str(3 + 8 * count) if total is None else total
    return reply("RESPATLR", "10", size, "1000001", *result_rows(count))


def doctor_results(count, total=None):
    size = str(3 + 8 * count) if total is None else total
    return reply("RESDOCLR", "12", size, "D003", *result_rows(count, "MARTIN, Helen"))


REPORT_TEXT = ("<HTML><BODY><PRE>\r\n<font color=#000000>Patient:</font> MARTIN, Helen  "
               "<font color=#000000>DOB:</font> 09/09/1961\r\n<font color=#000000>Gender:</font> F"
               "<font color=#000000>Prov#:</font> P123</font>\r\n"
               "<font color=#000000>Collected: 22/05/2022 By: lab\r\n"
               "First Reported: 22/05/2022 12:00</font> Online Since: 22/05/2022 13:00</font>\r\n"
               "Primary result:</font> 6.1 %<font color=#000000>\r\n\r\n"
               "HbA1c    6.1   %    4.0 - 6.0  \r\n\r\n\r\n\r\n   \r\n"
               "Viewing details:\r\n22/05/2022 by clinician.\r\n<H1>END OF REPORT</H1></PRE>")
REPORT = reply("RESR", "14", "4", "100001 HBA1C", REPORT_TEXT, "1000001", "V")
PENDING_REPORT = reply("RESR", "14", "4", "100026 ELEC",
                       "<PRE>\r\n\r\n<IMG SRC=notvalid.bmp>Pending\r\n<H1>END OF REPORT</H1>",
                       "1000003", "P")
ASOF_REPORT = reply("RESR", "14", "4", "100002 ELEC",
                    "x\r\n\r\nNa 140\r\nReport data as at: 01/01/2023 10:00</font>", "1000001",
                    "V")
GRAPH = reply("RESGR", "17", "15", "1", "2", "HBA1C", "HbA1c", "%", "4.0", "6.0", "3.0", "9.0",
              "HBA1C", "2", "22 May 2022 11:38", "6.1", "23 Jun 2023 10:00", "5.9")
PROCEDURES = reply("PROCR", "19", "6", "Electrolytes, urea", "ELEC", "Full\xfcblood\xfdcount\xfe",
                   "FBC", "Lipids", "LIPID")
PASSWORD_OK = reply("PSWDR", "30", "1", "Your password has been changed.", "")
PASSWORD_REFUSED = error_reply("33", "The old password is not correct.", "PSWDQ")
NOTHING_MATCHES = error_reply("301", "No patient matches ZZZ.", "PATQ")
NO_DOCTOR = error_reply("301", "No doctor matches ZZZ.", "DOCQ")
REFUSED = error_reply("10", "Access refused: no access data.", "RESQ")
WRONG_ID = reply("RESPATLR", "10", "3", "1000001", ident="99999")
UNENDED = STX + "RESPATLR" + FS + "10" + FS + "3"
TWO_STARTS = STX + "RESR" + FS + "14" + reply("RESPATLR", "10", "3", "1000001")
OVERSIZED = reply("RESR", "14", "4", "100001 HBA1C", "x" * 5000, "1000001", "V")


def gateway_seed(action, flags, query="", body="", cookie="", replies=()):
    head = bytes([ACTIONS.index(action), flags])
    text = query + "\x1f" + body + "\x1f" + cookie + "\x1f" + "\x1e".join(replies)
    return head + text.encode("latin-1")


def gateway_seeds():
    s = {}
    logon = "UName=clinician&PWORD=Clinician-2024"
    s["logon-ok"] = gateway_seed("/logon", POST, body=logon, replies=[LOGON_OK])
    s["logon-ok-debug10"] = gateway_seed("/logon", POST | DEBUG10, body=logon, replies=[LOGON_OK])
    s["logon-bad"] = gateway_seed("/logon", POST, body=logon, replies=[error_reply()])
    s["logon-expiring"] = gateway_seed("/logon", POST, body=logon, replies=[LOGON_EXPIRING])
    s["logon-faulty-days"] = gateway_seed("/logon", POST, body=logon, replies=[LOGON_FAULTY_DAYS])
    s["logon-completes-settings"] = gateway_seed("/logon", POST | STRICT, body=logon,
                                                 replies=[LOGON_OK])
    s["logon-no-server"] = gateway_seed("/logon", POST, body=logon)
    s["logon-https-no-cookie"] = gateway_seed("/logon", POST | HTTPS, body=logon,
                                              replies=[LOGON_OK])
    s["logon-https-cookie"] = gateway_seed("/logon", POST | HTTPS, body=logon,
                                           cookie="a=b; Corvane_clinician=@COOKIE@",
                                           replies=[LOGON_OK])
    s["logon-https-wrong-cookie"] = gateway_seed("/logon", POST | HTTPS, body=logon,
                                                 cookie="Corvane_clinician=1234",
                                                 replies=[LOGON_OK])
    s["logon-https-exempt-short"] = gateway_seed("/logon", POST | HTTPS | OTHER_COLUMNS,
                                                 body="UName=exempt&PWORD=abc",
                                                 replies=[LOGON_OK])
    s["authorise-ok"] = gateway_seed("/Authorise", POST,
                                     body=logon + "&PtRecord=100001", replies=[LOGON_OK])
    s["authorise-no-status"] = gateway_seed("/Authorise", POST, body=logon,
                                            replies=[LOGON_NO_STATUS])

    def pquery(name, fields, replies, flags=POST):
        s["pquery-" + name] = gateway_seed("/PQuery", flags, body=SESSION + "&" + fields,
                                           replies=replies)

    pquery("one-patient", "SearchID=MARTIN&B1=Search", [ONE_PATIENT, patient_results(9)])
    pquery("one-patient-debug6", "SearchID=MARTIN&B1=Search",
           [ONE_PATIENT, patient_results(9)], POST | DEBUG6 | OTHER_COLUMNS)
    pquery("one-patient-debug10", "SearchID=MARTIN&B1=Search",
           [ONE_PATIENT, patient_results(2)], POST | DEBUG10)
    pquery("one-patient-few", "SearchID=MARTIN&B1=Search", [ONE_PATIENT, patient_results(0)])
    pquery("one-patient-bad-count", "SearchID=MARTIN", [ONE_PATIENT, patient_results(1, "x")])
    pquery("one-patient-error", "SearchID=MARTIN", [ONE_PATIENT, NOTHING_MATCHES])
    pquery("one-patient-lost", "SearchID=MARTIN", [ONE_PATIENT])
    pquery("patient-list", "SearchID=M&INDEX=N&returncount=10", [patient_list(5)])
    pquery("patient-list-birth", "SearchID=09/09/1961&INDEX=D", [patient_list(3, "d")])
    pquery("patient-no-match", "SearchID=ZZZ", [NOTHING_MATCHES])
    pquery("patient-error", "SearchID=ZZZ", [REFUSED])
    pquery("patient-no-server", "SearchID=ZZZ", [])
    pquery("patient-next", "QTYPE=PATRL&B4=Next&BOTPTKEYWORD=MARTIN", [patient_list(4)])
    pquery("patient-next-end", "QTYPE=PATRL&B4.x=3&BOTPTKEYWORD=ZZZ", [patient_list(0)])
    pquery("patient-previous", "QTYPE=PATRL&B3=Previous&TOPPTKEYWORD=MARTIN", [patient_list(4)])
    pquery("patient-previous-end", "QTYPE=PATRL&B3=Previous&TOPPTKEYWORD=A", [patient_list(0)])
    pquery("patient-b1-previous", "B1=Previous&TOPPTKEYWORD=M&TOPDOCKEYWORD=K",
           [patient_list(2)])
    pquery("patient-b1-next", "B1= next&BOTPTKEYWORD=M&BOTDOCKEYWORD=K", [patient_list(2)])
    pquery("results-next", "QTYPE=RESPATLR&B4=Next&URCODE=1000001&BOTDATE=01/01/2022&"
           "BOTRECORD=100001 HBA1C", [ONE_PATIENT, patient_results(8)])
    pquery("results-previous-long", "QTYPE=RESPATLR&B3=Previous&SearchID=1000001",
           [ONE_PATIENT, patient_results(40)])
    pquery("results-previous", "QTYPE=RESPATLR&B3=Previous&SearchID=1000001&TOPDATE=01/01/2022",
           [ONE_PATIENT, patient_results(3)])
    pquery("doctor-results-next", "QTYPE=RESDOCLR&B4=Next&DocID=D003&BOTDATE=01/01/2022&"
           "DOCNAME=KELLY&DOCADDRESS=1 Rd", [doctor_results(3)], POST | DEBUG6)
    pquery("doctor-results-previous-end", "QTYPE=RESDOCLR&B3=Previous&DocID=D003&"
           "TOPDATE=01/01/2022", [doctor_results(0)], POST | DEBUG6)
    pquery("doctor-results-next-end", "QTYPE=RESDOCLR&B4=Next&DocID=D003", [doctor_results(0)])
    pquery("doctor-results-error", "QTYPE=RESDOCLR&B4=Next&DocID=D003", [REFUSED])
    pquery("doctor-one", "B2=Doctor&DOCID=KELLY", [ONE_DOCTOR, doctor_results(4)])
    pquery("doctor-one-debug6", "B2=Doctor&DOCID=KELLY", [ONE_DOCTOR, doctor_results(4)],
           POST | DEBUG6 | OTHER_COLUMNS)
    pquery("doctor-one-error", "B2=Doctor&DOCID=KELLY", [ONE_DOCTOR, REFUSED])
    pquery("doctor-one-lost", "B2=Doctor&DOCID=KELLY", [ONE_DOCTOR])
    pquery("doctor-list", "B1=doctor&SearchID=K", [doctor_list(4)])
    pquery("doctor-no-match", "B1=doctor&SearchID=ZZZ", [NO_DOCTOR])
    pquery("doctor-next", "B4=Next&BOTDOCKEYWORD=KELLY", [doctor_list(3)])
    pquery("doctor-next-end", "B4=Next&BOTDOCKEYWORD=ZZZ", [doctor_list(0)])
    pquery("doctor-previous", "B3=Previous&TOPDOCKEYWORD=KELLY", [doctor_list(3)])
    pquery("doctor-previous-error", "B3=Previous&TOPDOCKEYWORD=KELLY", [NO_DOCTOR])
    pquery("b5", "B5=Find&SearchID=MARTIN", [ONE_PATIENT, patient_results(1)])
    s["pquery-no-stamp"] = gateway_seed("/PQuery", POST, body="SearchID=M")
    s["pquery-old-stamp"] = gateway_seed("/PQuery", POST, body="SESSIONID=@OLDSTAMP@&SearchID=M")
    s["pquery-altered-stamp"] = gateway_seed("/PQuery", POST,
                                             body="SESSIONID=461234567890123456&SearchID=M")

    def action(path, name, fields, replies=(), flags=POST, cookie="", query=""):
        s[path.strip("/").lower() + "-" + name] = gateway_seed(
            path, flags, query=query, body=fields, cookie=cookie, replies=list(replies))

    resp = SESSION + "&URCODE=1000001&PTNAME=MARTIN, Helen&ADDRESS=1 Main St&PTSURNAME=MARTIN&" \
        "PTGIVENNAMES=Helen&PTGENDER=F&PTDOB=09/09/1961&returncount=20"
    action("/respatlq", "first", resp, [patient_results(9)], POST | OTHER_COLUMNS)
    action("/respatlq", "previous", resp + "&DIR=Previous&TOPDATE=01/01/2022&TOPRECORD=100001",
           [patient_results(3)])
    action("/respatlq", "next", resp + "&DIR=Next&BOTDATE=01/01/2022", [patient_results(3)])
    action("/respatlq", "long", resp, [patient_results(40)])
    action("/respatlq", "error", resp, [NOTHING_MATCHES])
    action("/respatlq", "lost", resp, [])
    action("/respatlq", "wrong-id", resp, [WRONG_ID], POST | STRICT)
    action("/respatlq", "unended", resp, [UNENDED])
    action("/respatlq", "two-starts", resp, [TWO_STARTS])
    action("/respatlq", "oversized", resp, [OVERSIZED], POST | STRICT)
    ip = "UName=clinician&URCODE=1000001"
    action("/respatlq", "by-address", ip, [LOGON_OK, patient_results(2)], POST | OTHER_COLUMNS)
    action("/respatlq", "by-address-refused", ip, [error_reply(), patient_results(2)])
    action("/respatlq", "by-address-lost", ip, [])
    action("/respatlq", "old-stamp", "SESSIONID=@OLDSTAMP@&URCODE=1")
    doc = SESSION + "&DOCCODE=D003&DOCNAME=KELLY, Kim&DOCADDRESS=1 Rd"
    action("/ResDoclq", "first", doc, [doctor_results(5)], POST | OTHER_COLUMNS)
    action("/ResDoclq", "next", doc + "&B1=Next&BOTDATE=01/01/2022&BOTRECORD=100004",
           [doctor_results(2)])
    action("/ResDoclq", "previous", doc + "&B1=Previous&TOPDATE=01/01/2022", [doctor_results(2)])
    action("/ResDoclq", "error", doc, [REFUSED])
    action("/ResDoclq", "lost", doc, [])
    action("/ResDoclq", "no-stamp", "DOCCODE=D003")
    resq = SESSION + "&RESULTID=100001 HBA1C&SDATE=22/05/2022&PROCEDUREID=100001 HBA1C&" \
        "URCODE=1000001&DOCCODE=D001&DOCNAME=JACKSON&METHOD=respatlq&returncount=5"
    action("/resq", "report", resq, [REPORT])
    action("/resq", "report-debug6", resq, [REPORT], POST | DEBUG6)
    action("/resq", "report-pending", resq + "&IPVERIFICATION=1", [PENDING_REPORT],
           POST | DEBUG6 | OTHER_COLUMNS)
    action("/resq", "report-pending-plain", resq, [PENDING_REPORT])
    action("/resq", "report-as-at", resq, [ASOF_REPORT])
    action("/resq", "report-error", resq, [REFUSED])
    action("/resq", "report-lost", resq, [])
    action("/resq", "graph", resq + "&RESULTGRAPH=C", [GRAPH])
    action("/resq", "graph-error", resq + "&RESULTGRAPH=C", [REFUSED])
    action("/resq", "graph-lost", resq + "&RESULTGRAPH=C", [])
    action("/resq", "old-stamp", "SESSIONID=@OLDSTAMP@")
    action("/resq", "no-stamp", "RESULTID=1")
    button = SESSION + "&SDATE=22/05/2022 11:38&RECORD=100001 HBA1C&URCODE=1000001&returncount=9"
    one_row = reply("RESPATLR", "10", "11", "1000001", *result_rows(1))
    action("/ResButton", "next", button + "&METHOD=respatlq&B1=Next", [one_row, REPORT])
    action("/ResButton", "previous", button + "&METHOD=respatlq&B1=Previous",
           [one_row, PENDING_REPORT])
    action("/ResButton", "b3", button + "&METHOD=ResDoclq&B3=Previous",
           [reply("RESDOCLR", "12", "11", "D003", *result_rows(1)), REPORT])
    action("/ResButton", "doctor-next", button + "&METHOD=resdoclq",
           [reply("RESDOCLR", "12", "11", "D003", *result_rows(1)), REPORT])
    action("/ResButton", "end", button + "&METHOD=respatlq&B1=Next", [patient_results(0)])
    action("/ResButton", "top", button + "&METHOD=respatlq&B1=Previous", [patient_results(0)])
    action("/ResButton", "error", button + "&METHOD=respatlq", [REFUSED])
    action("/ResButton", "lost", button + "&METHOD=respatlq", [])
    action("/ResButton", "report-error", button + "&METHOD=respatlq", [one_row, REFUSED])
    action("/ResButton", "report-lost", button + "&METHOD=respatlq", [one_row])
    action("/security", "page", "", flags=GET)
    check = SESSION + "&authorisationcode=ABC123&acknowledgement=@ACKNOWLEDGE@&Uname=clinician&" \
        "Description=Front desk&ActualName=Casey Morgan&PhoneNum=555 0100&NetUser=cmorgan"
    action("/checkauthority", "ok", check)
    action("/checkauthority", "ok-https", check, flags=POST | HTTPS)
    action("/checkauthority", "ok-port", check, flags=POST | HTTPS | STRICT)
    action("/checkauthority", "ok-unset-server", check, flags=POST | STRICT)
    action("/checkauthority", "wrong", check.replace("@ACKNOWLEDGE@", "12345"))
    action("/checkauthority", "no-description", check.replace("Description=", "x="))
    action("/checkauthority", "unsafe-name", check.replace("Uname=clinician", "Uname=../a b"))
    action("/checkauthority", "no-stamp", "Uname=clinician")
    action("/deleteAuthority", "ok", SESSION + "&Uname=clinician", flags=POST | HTTPS)
    action("/deleteAuthority", "bad-name", SESSION + "&Uname=a;b c")
    action("/deleteAuthority", "no-stamp", "Uname=clinician")
    action("/userinfo", "admin", "SESSIONID=@STAMP@&ACCESS=@ADMIN@&WHICHUSER=clinician")
    action("/userinfo", "clinician", SESSION + "&WHICHUSER=clinician")
    action("/userinfo", "untrusted", "SESSIONID=@STAMP@&ACCESS=abcdef&WHICHUSER=x")
    action("/userinfo", "no-stamp", "WHICHUSER=x")
    change = SESSION + "&Uname=clinician&PASSWORD=Clinician-2024&NEWPASSWORD=Newpass-2025&" \
        "NEWPASSWORDCHECK=Newpass-2025"
    action("/changePasswd", "ok", change, [PASSWORD_OK], POST | DEBUG6)
    action("/changePasswd", "refused", change + "&PASSONLY=1", [PASSWORD_REFUSED])
    action("/changePasswd", "refused-short-reply", change, [reply("PSWDR", "30")])
    action("/changePasswd", "lost", change, [])
    action("/changePasswd", "unconfirmed", change.replace("CHECK=Newpass-2025", "CHECK=other"),
           flags=POST | DEBUG6)
    action("/changePasswd", "short", SESSION + "&Uname=c&NEWPASSWORD=ab&NEWPASSWORDCHECK=ab",
           flags=POST | DEBUG6)
    action("/changePasswd", "no-stamp", "Uname=c")
    action("/ShowPassword", "page", SESSION + "&Uname=clinician", flags=POST | DEBUG6)
    action("/ShowPassword", "no-stamp", "Uname=clinician")
    action("/getZVProcedures", "ok", "SESSIONID=@STAMP@&Codes=ELEC,FBC,LIPID&UName=clinician",
           [PROCEDURES])
    action("/getZVProcedures", "query", "", [PROCEDURES], GET, query="Codes=ELEC")
    action("/getZVProcedures", "none", "Codes=ELEC", [reply("PROCR", "19", "0")])
    action("/getZVProcedures", "bad-count", "Codes=ELEC", [reply("PROCR", "19", "many")])
    action("/getZVProcedures", "lost", "Codes=ELEC", [])
    action("/getZVProcedures", "no-codes", "UName=clinician")
    action("/getZVProcedures", "old-stamp", "SESSIONID=@OLDSTAMP@&Codes=ELEC")
    for flags in (GET, GET | OTHER_COMPUTER):
        where = "remote" if flags & OTHER_COMPUTER else "local"
        action("/showerrors", where, "", flags=flags | DEBUG10)
        action("/showBusy", where, "", flags=flags | STRICT | HTTPS)
        action("/showinfo", where, "", flags=flags)
        action("/setlog", where + "-level", "", flags=flags, query="debuglevel=3")
    action("/setlog", "savelog", "", flags=GET, query="savelog")
    action("/setlog", "save-field", "", flags=GET, query="SaveLog=1&debuglevel=x")
    action("/setlog", "unknown", "", flags=GET, query="what=1")
    action("/nothing", "page", "", flags=GET)
    return s

# ---- fuzz_reply_render ----------------------------------------------------------------------


def render_seed(settings, *cells):
    return (FS.join([settings] + list(cells))).encode("latin-1")


def render_seeds():
    other = ("patlist=address,dob,gender,provcode,name,urcode,none\n"
             "doclist=Name,DocCode,ProvCode,Address,DOB,Gender\n"
             "patenquiry=VIEWED,RESULTID,RESULTCODE,GRAPH,IMAGE,DEPT,NAME,CODE,VDATE,SDATE,"
             "PROCDESC,RESULT\n"
             "docenquiry=GRAPH+IMAGE,VIEWED,RESULT,IMAGE,GRAPH,NAME,x\n"
             "listrowclass=\"row\"\nrowresultclass=result\nshowimages=yes\n"
             "alttablecolour=#EEEEEE\nGoButtonInput=<input type=\"submit\" value=\"Go\">\n")
    images = other + "imagebuttondata=<a href=\"i?<#imageid>&<#securityid>\">I</a>\n"
    request = ("urcode=1000001\ndoccode=D003\nreturncount=20\naccess=token<x>\n"
               "docname=KELLY <x>\ndocaddress=1 Rd\ndocprov=P1\nmethod=respatlq\n"
               "ptname=MARTIN, Helen\naddress=1 Main St\nsurname=martin\ngivennames=Helen\n"
               "gender=f\ndob=09/09/1961\npagedate=01/01/2022\npagerecord=100001\n"
               "resultid=100001 HBA1C\nuname=clinician <x>\nauthorisationcode=ABC<x>\n"
               "newbackcolour=#fff<x>\nsearchtext=<x>\nsearchnotice=No <x> found\n")
    s = {}
    s["patients"] = render_seed(other + request, "5", "14", "N", "M", *patient_records(3))
    s["patients-birth"] = render_seed("debuglevel=6\n" + request, "5", "14", "d", "M",
                                      "1000001", "A, B", "F 01/01/1970", "x", "1000002", "C",
                                      "1/1/1970", "", "", "", "", "", "1000003", "", "M/ X", "")
    s["patients-end"] = render_seed("endoflist=End of list <x>\n" + other, "5", "2", "N")
    s["doctors"] = render_seed(other + request, "8", "18", "D", "K", "D001", "KELLY, Kim", "P1",
                               "1 Rd", "", "", "", "", "D003", "", "", "", "D004", "A, B",
                               "M 01/01/1960", "x")
    s["doctors-default"] = render_seed(request, "8", "10", "D", "K", "D001", "KELLY, Kim", "P1",
                                       "1 Rd", "D002", "GREEN", "P2", "2 Rd")
    s["doctors-end"] = render_seed("endoflist=Top of list\n", "8", "2", "D")
    s["patient-results"] = render_seed(images + request + "ipverification=1\n", "10", "35",
                                       "1000001", *result_rows(4))
    s["patient-results-plain"] = render_seed(other + request, "10", "27", "1000001",
                                             *result_rows(3))
    s["patient-results-default"] = render_seed(request + "showimages=y\n", "10", "19", "1000001",
                                               *result_rows(2))
    s["doctor-results"] = render_seed(images + request + "direction=N\n", "12", "27", "D003",
                                      *result_rows(3))
    s["doctor-results-back"] = render_seed(other + request + "direction=P\ndebuglevel=6\n", "12",
                                           "19", "D003", *result_rows(2))
    s["doctor-results-empty"] = render_seed(request, "12", "", "D003")
    s["one-result"] = render_seed(request + "debuglevel=6\n", "14", "4", "100001 HBA1C",
                                  REPORT_TEXT, "1000001", "V")
    s["pending-result"] = render_seed("UnvalidatedImage=src=\"p.gif\"\ndebuglevel=6\n", "14", "4",
                                      "100026 ELEC", "<IMG SRC=notvalid.bmp>", "1000003", "P")
    s["graph"] = render_seed("graphdefaults=xisdate=yes\n" + request, "17", "15", "1", "2",
                             "HBA1C", "HbA1c <x>", "%", "4.0", "6.0", "3.0", "9.0", "HBA1C", "2",
                             "22 May 2022 11:38", "6.1", "23 Jun 2023 10:00", "5.9")
    s["error"] = render_seed(request, "15", "Advice", "301", "No <x> matches", "PATQ", "<x>")
    s["user-access"] = render_seed("access=@ADMIN@\nsearchkey=clinician\n", "30", "1")
    s["user-access-none"] = render_seed("access=@ADMIN@\nsearchkey=../x\n", "30", "1")
    s["page-of-five"] = render_seed("returncount=5\ngender=M\nptname=KING, Ann\n", "15", "x")
    s["page-of-ten"] = render_seed("returncount=10\ngender=m\nsurname=king\n", "15", "x")
    s["page-default"] = render_seed("returncount=7\ngender=unknown\n", "15", "x")
    s["unknown-type"] = render_seed("debuglevel=10\n", "99", "3")
    return s

# ---- fuzz_server_request --------------------------------------------------------------------

LAYOUTS = {"USERIDQ": "9", "PATQ": "5", "DOCQ": "4", "RESPATLQ": "8", "RESDOCLQ": "8",
           "RESQ": "4", "RESGQ": "2", "PROCQ": "4", "PSWDQ": "4"}


def request(kind, *fields, trailing=False):
    text = STX + FS.join(["1234567"] + [kind, LAYOUTS[kind]] + list(fields))
    return (text + (FS if trailing else "") + ETX).encode("latin-1")


def server_seeds():
    s = {}
    blank6 = [""] * 6
    s["logon-ok"] = request("USERIDQ", "clinician", "Clinician-2024", "192.0.2.7", *blank6)
    s["logon-admin"] = request("USERIDQ", "LABADMIN", "LabAdmin-2024", "", *blank6)
    s["logon-bad"] = request("USERIDQ", "clinician", "wrong", "192.0.2.7", *blank6)
    s["logon-unknown"] = request("USERIDQ", "nobody", "x", "", *blank6)
    s["logon-address"] = request("USERIDQ", "clinician", "127.0.0.1", "127.0.0.1", *blank6)
    s["logon-address-refused"] = request("USERIDQ", "labadmin", "127.0.0.1", "127.0.0.1", *blank6)
    for name, access in (("expired", "@EXPIRED@"), ("altered", "@ALTERED@"),
                         ("stranger", "@STRANGER@"), ("missing", ""), ("malformed", "x|y")):
        s["access-" + name] = request("PATQ", "MARTIN", "", "", "", access)
    # The new password is the old one, so that the database stays as it was for later inputs.
    s["password-same"] = request("PSWDQ", "@ACCESS@", "clinician", "Clinician-2024",
                                 "Clinician-2024")
    s["password-other-user"] = request("PSWDQ", "@ACCESS@", "labadmin", "x", "y")
    s["password-wrong-old"] = request("PSWDQ", "@ACCESS@", "Clinician", "wrong", "y")
    s["password-empty-new"] = request("PSWDQ", "@ACCESS@", "clinician", "Clinician-2024", "")
    s["password-expired"] = request("PSWDQ", "@EXPIRED@", "clinician", "a", "b")
    patq = {"code": ("1000001", "", "20", "N"), "name-list": ("campbell", "", "5", ""),
            "name-one": ("MARTIN  Helen", "", "", "N"), "name-comma": ("Lewis ,  h", "", "x", ""),
            "none": ("ZZZ", "", "", ""), "all": ("", "", "1000000", ""),
            "birth": ("09/09/1961", "", "", "D"), "birth-name": ("09/09/1961 MARTIN", "", "", "d"),
            "birth-bad": ("1961", "", "", "D"), "birth-none": ("01/01/1901", "", "", "D"),
            "next-code": ("1000003", "N", "3", "N"), "previous-name": ("KING, A", "P", "0", ""),
            "next-birth": ("M 09/09/1961 MARTIN, Helen", "N", "4", "D"),
            "previous-birth-bad": ("MARTIN", "P", "", "D"), "bad-direction": ("M", "X", "", ""),
            "bad-index": ("M", "", "", "Q")}
    for name, (key, direction, count, index) in patq.items():
        s["patq-" + name] = request("PATQ", key, direction, count, index, "@ACCESS@")
    docq = {"code": ("D003", ""), "name-list": ("JACKSON", ""), "name-one": ("kelly", ""),
            "none": ("ZZZ", ""), "all": ("", ""), "next-code": ("D002", "N"),
            "previous-name": ("KELLY", "P"), "bad-direction": ("K", "Q")}
    for name, (key, direction) in docq.items():
        s["docq-" + name] = request("DOCQ", key, direction, "3", "@ACCESS@")
    lists = {"first": ("", "", ""), "next": ("N", "22/05/2022 11:38", "100001 HBA1C"),
             "previous": ("P", "01/01/2023 00:00", ""), "date-only": ("N", "05/09/2023 01:14", ""),
             "unknown-record": ("N", "", "999999 X"), "bad-position": ("N", "soon", "x"),
             "bad-direction": ("Z", "", "")}
    for name, (direction, date, record) in lists.items():
        s["respatlq-" + name] = request("RESPATLQ", "1000001", direction, date, record, "5", "",
                                        "", "@ACCESS@")
        s["resdoclq-" + name] = request("RESDOCLQ", "d003", direction, date, record, "5", "", "",
                                        "@ACCESS@")
    s["respatlq-unknown"] = request("RESPATLQ", "999", "", "", "", "", "", "", "@ACCESS@")
    s["resdoclq-unknown"] = request("RESDOCLQ", "D999", "", "", "", "", "", "", "@ACCESS@")
    s["respatlq-expired"] = request("RESPATLQ", "1000001", "", "", "", "", "", "", "@EXPIRED@")
    for name, key in (("validated", "100001 HBA1C"), ("unviewed", "100003"),
                      ("pending", "100026 ELEC"), ("unknown", "999999"), ("bad", "abc"),
                      ("long", "1234567890123456")):
        s["resq-" + name] = request("RESQ", key, "HTML", "HTML", "@ACCESS@")
        s["resgq-" + name] = request("RESGQ", key, "@ACCESS@")
    s["resq-refused"] = request("RESQ", "100001", "", "", "@ALTERED@")
    s["procq-open"] = request("PROCQ", "", "", "ELEC, fbc;TFT\tX", "CSV", trailing=True)
    s["procq-access"] = request("PROCQ", "@ACCESS@", "", "LIPID", "CSV", trailing=True)
    s["procq-refused"] = request("PROCQ", "@STRANGER@", "", "LIPID", "CSV", trailing=True)
    return s


def main():
    out = sys.argv[1]
    for target, seeds in (("fuzz_gateway_request", gateway_seeds()),
                          ("fuzz_reply_render", render_seeds()),
                          ("fuzz_server_request", server_seeds())):
        os.makedirs(os.path.join(out, target), exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(out, target, "seed-" + name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
