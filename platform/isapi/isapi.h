/* The web-server extension interface: what a host and an extension library agree on. A host
 * loads the library, calls GetExtensionVersion once, HttpExtensionProc once per request (from
 * many threads at once) and TerminateExtension before unloading it. Plain C so that both sides
 * may be built by any compiler; on 64-bit Linux the normal C calling convention is used. */
#ifndef CORVANE_PLATFORM_ISAPI_H
#define CORVANE_PLATFORM_ISAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t DWORD;
typedef int32_t BOOL;
typedef void* HCONN;

#define HSE_VERSION_MAJOR 2
#define HSE_VERSION_MINOR 0
#define HSE_MAX_EXT_DLL_NAME_LEN 256
#define HSE_LOG_BUFFER_LEN 80

/* Answers of HttpExtensionProc. */
#define HSE_STATUS_SUCCESS 1
#define HSE_STATUS_SUCCESS_AND_KEEP_CONN 2
#define HSE_STATUS_PENDING 3
#define HSE_STATUS_ERROR 4

/* Server-support requests. */
#define HSE_REQ_SEND_URL_REDIRECT_RESP 1
#define HSE_REQ_SEND_URL 2
#define HSE_REQ_SEND_RESPONSE_HEADER 3
#define HSE_REQ_DONE_WITH_SESSION 4

/* Error codes a host sets for GetServerVariable. */
#define ISAPI_ERROR_INSUFFICIENT_BUFFER 122
#define ISAPI_ERROR_NO_DATA 232
#define ISAPI_ERROR_INVALID_INDEX 1413

/* TerminateExtension flags. */
#define HSE_TERM_ADVISORY_UNLOAD 1
#define HSE_TERM_MUST_UNLOAD 2

typedef struct HSE_VERSION_INFO {
  DWORD dwExtensionVersion; /* high 16 bits major, low 16 bits minor */
  char lpszExtensionDesc[HSE_MAX_EXT_DLL_NAME_LEN];
} HSE_VERSION_INFO;

typedef struct EXTENSION_CONTROL_BLOCK EXTENSION_CONTROL_BLOCK;

/* Copies a server variable into buffer; *size is the buffer size on entry and the bytes
 * written, the terminating NUL included, on return. */
typedef BOOL (*PFN_GETSERVERVARIABLE)(HCONN conn, char* name, void* buffer, DWORD* size);
/* Sends body bytes; *bytes is the count to send and, on return, the count sent. */
typedef BOOL (*PFN_WRITECLIENT)(HCONN conn, void* buffer, DWORD* bytes, DWORD flags);
/* Reads more of the body; *size is the buffer size and, on return, the count read (0: end). */
typedef BOOL (*PFN_READCLIENT)(HCONN conn, void* buffer, DWORD* size);
/* Status and headers, redirects and the like (HSE_REQ_*). */
typedef BOOL (*PFN_SERVERSUPPORTFUNCTION)(HCONN conn, DWORD request, void* buffer, DWORD* size,
                                          DWORD* dataType);

struct EXTENSION_CONTROL_BLOCK {
  DWORD cbSize;           /* size of this block */
  DWORD dwVersion;        /* the host's interface version */
  HCONN ConnID;           /* handed back on every call; never changed */
  DWORD dwHttpStatusCode; /* status of the transaction, set by the extension for the log */
  char lpszLogData[HSE_LOG_BUFFER_LEN];
  char* lpszMethod;         /* "GET", "POST", ... */
  char* lpszQueryString;    /* raw text after "?", not decoded; "" when none */
  char* lpszPathInfo;       /* the path after the library's name, decoded, e.g. "/logon" */
  char* lpszPathTranslated; /* path info mapped to a file path */
  DWORD cbTotalBytes;       /* body length (Content-Length); 0xFFFFFFFF when unknown */
  DWORD cbAvailable;        /* body bytes already in lpbData */
  uint8_t* lpbData;         /* the body bytes read ahead */
  char* lpszContentType;    /* request Content-Type */
  PFN_GETSERVERVARIABLE GetServerVariable;
  PFN_WRITECLIENT WriteClient;
  PFN_READCLIENT ReadClient;
  PFN_SERVERSUPPORTFUNCTION ServerSupportFunction;
};

/* The three exports of an extension library. */
typedef BOOL (*PFN_GETEXTENSIONVERSION)(HSE_VERSION_INFO* version);
typedef DWORD (*PFN_HTTPEXTENSIONPROC)(EXTENSION_CONTROL_BLOCK* ecb);
typedef BOOL (*PFN_TERMINATEEXTENSION)(DWORD flags);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_PLATFORM_ISAPI_H */
