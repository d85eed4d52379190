-- wrk script of the main-road benchmark: every request posts the enquiry page's search form
-- with a fresh session stamp, for a surname that finds one patient, so that each page is a
-- patient's result list made from two results-server exchanges (PATQ, RESPATLQ).
-- Environment: ACCESS (the access token of a logon), SEARCH (default PHILLIPS).

local access = os.getenv("ACCESS") or ""
local search = os.getenv("SEARCH") or "PHILLIPS"

local function urlencode(text)
  return (text:gsub("[^%w%-_%.~]", function(c) return string.format("%%%02X", c:byte()) end))
end

-- A session stamp as the pages carry it: "<C>" + expiry "yyddmmhhnnsszzz" (local time, fifteen
-- minutes on), C the digit sum of the fifteen digits modulo 97. Made once per second.
local stampSecond, stamp = -1, ""
local function sessionStamp()
  local now = os.time()
  if now ~= stampSecond then
    local digits = os.date("%y%d%m%H%M%S", now + 900) .. "000"
    local sum = 0
    for d in digits:gmatch("%d") do sum = sum + tonumber(d) end
    stamp = "<" .. (sum % 97) .. ">" .. digits
    stampSecond = now
  end
  return stamp
end

wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"

request = function()
  local body = "SESSIONID=" .. urlencode(sessionStamp()) .. "&ACCESS=" .. urlencode(access) ..
               "&SearchID=" .. urlencode(search) .. "&returncount=20&B1=Patients"
  return wrk.format(nil, nil, nil, body)
end

-- Counts answers that are not a result list (a busy text, an error page, a redirect), per
-- thread; done() adds them up.
local threads = {}
setup = function(thread)
  table.insert(threads, thread)
end

wrong = 0
response = function(status, headers, body)
  if status ~= 200 or not body:find("RESULTID", 1, true) then
    wrong = wrong + 1
  end
end

done = function(summary, latency, requests)
  io.write(string.format("pages_per_second %.0f\n", summary.requests / (summary.duration / 1e6)))
  io.write(string.format("p50_ms %.3f\n", latency:percentile(50) / 1000))
  io.write(string.format("p99_ms %.3f\n", latency:percentile(99) / 1000))
  io.write(string.format("errors %d\n", summary.errors.connect + summary.errors.read +
                                        summary.errors.write + summary.errors.status +
                                        summary.errors.timeout))
  local notAList = 0
  for _, thread in ipairs(threads) do
    notAList = notAList + (thread:get("wrong") or 0)
  end
  io.write(string.format("not_a_result_list %d\n", notAList))
end
