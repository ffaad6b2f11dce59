/*
 * Exercises the browser shell on Windows: finding Edge through the registry, building its command
 * line, limiting who may read the launch page, and serving the page, the bridge and an event
 * stream over HTTP. For the HTTP tests BrowserShellWindows runs the shell on a thread of its own,
 * takes the port and the secret from the URL line it prints, and talks to it through raw loopback
 * sockets, so the test decides the exact bytes of each request. TearDown cancels the shared
 * context, which ends the shell, and joins the thread before reading its result.
 */
#include <winsock2.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cps/core/digest.hpp"
#include "shell/browser_edge.hpp"
#include "shell/browser_launch.hpp"
#include "shell/browser_shell.hpp"
#include "ui/core/app.hpp"
#include "temp_dir.hpp"
#include "watched_stream.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::WatchedStream;
using ui::Json;

constexpr const wchar_t* kAppPathKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

// The App Paths entry of msedge.exe under HKEY_CURRENT_USER for one test, removed after.
class EdgeAppPath {
 public:
  explicit EdgeAppPath(const std::wstring& value) {
    HKEY key = nullptr;
    EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kAppPathKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // A null name sets the key's default value. REG_SZ data is sized in bytes and includes the
    // terminating null, hence size() + 1 times the width of a wchar_t.
    EXPECT_EQ(::RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
  }
  // A copy would delete the registry key while the other object still counts on it.
  EdgeAppPath(const EdgeAppPath&) = delete;
  EdgeAppPath& operator=(const EdgeAppPath&) = delete;
  ~EdgeAppPath() { ::RegDeleteKeyW(HKEY_CURRENT_USER, kAppPathKey); }
};

TEST(EdgeWindow, AppPathsNameEdgeOnlyWhenItsFileExists) {
  testing_support::TempDir folder;
  const auto edge = folder.path() / "Microsoft Edge" / "msedge.exe";
  std::filesystem::create_directories(edge.parent_path());
  // The file is not run here; it just has to exist.
  std::ofstream(edge) << "MZ";

  struct Case {
    std::wstring value;
    std::optional<std::filesystem::path> found;
  } cases[] = {
      {edge.wstring(), edge},
      {L"\"" + edge.wstring() + L"\"", edge},
      {(folder.path() / "gone" / "msedge.exe").wstring(), std::nullopt},
      {folder.path().wstring(), std::nullopt},  // a folder is no program
  };
  for (const Case& c : cases) {
    // Its destructor removes the entry at the end of each pass, so the check after the loop finds
    // none.
    EdgeAppPath entry(c.value);
    EXPECT_EQ(shell::edgeExecutable(), c.found) << std::filesystem::path(c.value).string();
  }
  EXPECT_EQ(shell::edgeExecutable(), std::nullopt) << "with no entry left (Wine has no Edge)";
}

TEST(EdgeWindow, CommandLineOpensTheLaunchFileInAnAppWindow) {
  const std::filesystem::path edge = LR"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)";
  const std::filesystem::path page = LR"(C:\Users\用户\AppData\Local\talvex-cps\launch 7.html)";
  // The program path contains spaces and is quoted. The page path becomes a file URL: backslashes
  // turn into slashes, the space into %20, and 用户 into its six UTF-8 bytes E7 94 A8 E6 88 B7, each
  // percent-encoded. No space is left in it, so that argument needs no quotes.
  EXPECT_EQ(shell::edgeAppCommandLine(edge, page),
            LR"("C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe" )"
            L"--app=file:///C:/Users/%E7%94%A8%E6%88%B7/AppData/Local/talvex-cps/launch%207.html");
}

// Who the access list of `path` lets in: the SID of each allowing entry, as text.
std::vector<std::string> allowedSids(const std::filesystem::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::vector<std::string> sids;
  // `dacl` points into `descriptor`, so the descriptor alone is freed, and not before the loop is
  // done with the entries.
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
    // Equals no SID, so a caller's comparison fails rather than passing over an empty list.
    return {"(unreadable)"};
  }
  // A file without an access list gives an empty result. Callers look for a SID they expect to
  // find, so that fails too.
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    LPSTR text = nullptr;
    // Entries of other types, such as denials, are left out. The SID lies inside the entry, from
    // SidStart on. Its text is allocated by the system, so it is copied and then released with
    // LocalFree.
    if (::GetAce(dacl, i, &ace) && static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE &&
        ::ConvertSidToStringSidA(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &text)) {
      sids.emplace_back(text);
      ::LocalFree(text);
    }
  }
  ::LocalFree(descriptor);
  return sids;
}

std::string currentUserSidText() {
  HANDLE token = nullptr;
  char buffer[256];
  DWORD bytes = 0;
  LPSTR text = nullptr;
  std::string sid;
  // The buffer receives TOKEN_USER followed by the SID it points to; 256 bytes hold both, as a SID
  // takes at most 68. If a step fails, `sid` stays empty, which the caller asserts against.
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) &&
      ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &bytes) &&
      ::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
    sid = text;
    ::LocalFree(text);
  }
  if (token != nullptr) ::CloseHandle(token);
  return sid;
}

// The launch page holds the secret: its access list names this user alone (Windows
// also shows the system account, S-1-5-18, which no user logs in as; Wine shows it for
// every file). A file made plainly beside it lets everyone read it, so the check can tell.
TEST(EdgeWindow, LaunchPageIsReadableByThisUserAlone) {
  testing_support::TempDir folder;
  // Changes the environment of this process, so the page is created under the temporary folder
  // instead of the user's own profile.
  ASSERT_EQ(::_wputenv_s(L"LOCALAPPDATA", folder.path().c_str()), 0);
  const std::string url = "http://127.0.0.1:4321/#token=0123456789abcdef0123456789abcdef";
  const std::string user = currentUserSidText();
  ASSERT_FALSE(user.empty());
  std::filesystem::path path;
  {
    auto page = shell::LaunchPage::create(url);
    ASSERT_TRUE(page) << page.error().text();
    path = page->path();
    EXPECT_EQ(path.parent_path(), folder.path() / "talvex-cps");
    // Declared after `page` and so closed before it is destroyed. Windows refuses to delete a file
    // that is still open without delete sharing, and the page removes its file on destruction.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(url), std::string::npos);

    const std::vector<std::string> sids = allowedSids(path);
    EXPECT_NE(std::ranges::find(sids, user), sids.end());
    for (const std::string& sid : sids) EXPECT_TRUE(sid == user || sid == "S-1-5-18") << sid << " may open it";

    const auto plain = path.parent_path() / "plain.html";
    std::ofstream(plain) << "x";
    const std::vector<std::string> plainSids = allowedSids(plain);
    EXPECT_NE(std::ranges::find(plainSids, "S-1-1-0"), plainSids.end()) << "a plain file is everyone's";
  }
  EXPECT_FALSE(std::filesystem::exists(path)) << "removed with its object";
}

class Winsock {
 public:
  // Winsock has to be started before a socket is made. As the first member of the fixture this
  // object is also destroyed last, after the sockets and the shell thread are gone.
  Winsock() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~Winsock() { ::WSACleanup(); }
};

// One request on a loopback socket of the test's own, and what the shell sends back.
class Exchange {
 public:
  Exchange(int port, const std::string& request) : sock_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    // In milliseconds: if the shell neither answers nor closes, recv gives up after ten seconds
    // instead of hanging the test.
    const DWORD timeout = 10000;
    ::setsockopt(sock_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    // Stays false if the connection fails or the request goes out only in part; readUntil then
    // returns an empty reply without waiting.
    sent_ = ::connect(sock_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::send(sock_, request.data(), static_cast<int>(request.size()), 0) == static_cast<int>(request.size());
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  ~Exchange() { ::closesocket(sock_); }

  // What came so far once `enough` is in it, or once the shell closed the connection.
  const std::string& readUntil(const std::string& enough = {}) {
    char chunk[4096];
    // With an empty `enough` the loop reads to the end of the connection. `reply_` is kept between
    // calls, so a later call searches what already came before it receives more. The text may run
    // on past `enough`, since recv takes whatever has arrived.
    while (sent_ && (enough.empty() || reply_.find(enough) == std::string::npos)) {
      const int n = ::recv(sock_, chunk, sizeof chunk, 0);
      // Zero means an orderly close and a negative value an error or the timeout; either way the
      // reply so far is returned.
      if (n <= 0) break;
      reply_.append(chunk, static_cast<std::size_t>(n));
    }
    return reply_;
  }

 private:
  SOCKET sock_;
  bool sent_ = false;
  std::string reply_;
};

std::string roundTrip(int port, const std::string& request, const std::string& enough = {}) {
  Exchange exchange(port, request);
  return exchange.readUntil(enough);
}

std::string bodyOf(const std::string& reply) {
  // The head ends at the first blank line, whose four characters are skipped. Nothing is decoded,
  // so a chunked body would keep its chunk sizes.
  const std::size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

class BrowserShellWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    commands_.emplace("echo", [](const cps::Context&, const Json& args) -> cps::Result<Json> { return args; });
    // Waits in ReadFile until the page answers the file question, so the call and the upload have
    // to come from different threads.
    commands_.emplace("open", [this](const cps::Context& ctx, const Json&) -> cps::Result<Json> {
      auto file = app_.dependencies().files->ReadFile(ctx, "选择文件", {"测试 (*.bin)", "*.bin"}, 64);
      if (!file) return cps::fail(ui::bridgeError(file.error()));
      return Json{{"path", file->path}, {"text", std::string(file->bytes.begin(), file->bytes.end())}};
    });
    std::ostream* out = &urlOut_;
    shellThread_ = std::thread([this, out] {
      shell::BrowserShellOptions options;
      options.openBrowser = false;
      options.urlOut = out;
      // Runs until `ctx_` is cancelled, hence the thread. The result is written here and read by
      // TearDown after the join, so it needs no lock.
      shellResult_ = shell::runBrowserShell(app_, commands_, ctx_, options);
    });
    // Kept in a variable because the matches in `m` point into it.
    const std::string line = urlLines_.waitForLine(20s);
    std::smatch m;
    // A failure here skips the test body, but GoogleTest still calls TearDown, which joins the
    // thread.
    ASSERT_TRUE(std::regex_search(line, m, std::regex(R"(url: http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{32}))")))
        << line;
    port_ = std::stoi(m[1]);
    token_ = m[2];
  }
  void TearDown() override {
    // Has to come before the join, which would otherwise wait for a shell that was never told to
    // stop.
    ctx_.cancel();
    shellThread_.join();
    EXPECT_TRUE(shellResult_.has_value());
  }

  // The shell refuses a request whose Host is foreign to it, so the well-formed requests carry its
  // own address and port.
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"; }
  // `fields` holds extra header lines, each with its own CRLF. The length is counted in bytes, not
  // characters, which matters for UTF-8 bodies.
  std::string post(const std::string& path, const std::string& body, const std::string& token,
                   const std::string& fields = "") const {
    return roundTrip(port_, "POST " + path + " HTTP/1.1\r\n" + host() + fields + "X-Talvex-Token: " + token +
                               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\n\r\n" + body);
  }
  // The secret goes into this request's header; the event stream's address then carries the ticket
  // in its place.
  std::string ticket() const { return Json::parse(bodyOf(post("/api/ticket", "{}", token_))).value("ticket", ""); }

  Winsock winsock_;
  ui::App app_{"test"};
  ui::CommandTable commands_;
  cps::Context ctx_ = cps::Context::background().withCancel();
  // Declared before `urlOut_`, which is constructed on it.
  WatchedStream urlLines_;
  std::ostream urlOut_{&urlLines_};
  std::thread shellThread_;
  cps::Result<void> shellResult_;
  int port_ = 0;
  std::string token_;
};

TEST_F(BrowserShellWindows, ServesThePageTheBridgeAndAnEventStream) {
  const std::string page = roundTrip(port_, "GET / HTTP/1.1\r\n" + host() + "\r\n");
  EXPECT_TRUE(page.starts_with("HTTP/1.1 200")) << page.substr(0, 200);
  EXPECT_NE(page.find("Cache-Control: no-store"), std::string::npos);
  EXPECT_NE(bodyOf(page).find("<html"), std::string::npos);

  const std::string call = post("/api/call", R"({"id":7,"call":"echo","args":{"text":"你好"}})", token_);
  ASSERT_TRUE(call.starts_with("HTTP/1.1 200")) << call;
  const Json reply = Json::parse(bodyOf(call));
  EXPECT_EQ(reply["id"], 7) << reply.dump();
  EXPECT_EQ(reply["result"]["text"], "你好") << reply.dump();

  // The stream stays open, so without a text to stop at the read would go on until the ten-second
  // timeout.
  const std::string stream =
      roundTrip(port_, "GET /api/events?ticket=" + ticket() + " HTTP/1.1\r\n" + host() + "\r\n", ": open\n\n");
  EXPECT_TRUE(stream.starts_with("HTTP/1.1 200")) << stream;
  EXPECT_NE(stream.find("Transfer-Encoding: chunked"), std::string::npos) << stream;
  EXPECT_NE(stream.find(": open\n\n"), std::string::npos) << stream;
}

// A command's file question reaches the page through its event stream, and the upload
// that answers it reaches the command, its name decoded once.
TEST_F(BrowserShellWindows, AnUploadAnswersTheCommandsFileQuestion) {
  Exchange stream(port_, "GET /api/events?ticket=" + ticket() + " HTTP/1.1\r\n" + host() + "\r\n");
  // The stream has to be open before the command asks, since the question is delivered through it.
  ASSERT_NE(stream.readUntil(": open\n\n").find(": open"), std::string::npos);
  std::string called;
  // The reply comes only when the command is done, and the command waits for the upload sent
  // below, so this call cannot be made on the test's own thread. `called` is read after the join.
  std::thread caller([&] { called = post("/api/call", R"({"id":3,"call":"open"})", token_); });
  // The match below points into this string, which another read could move, so the stream is not
  // read again while the request id is in use.
  const std::string& events = stream.readUntil("\"limit\"");
  std::smatch request;
  const bool asked = std::regex_search(events, request, std::regex(R"re("request":"([^"]+)")re"));
  // The assertion leaves the test, and destroying a thread that is still joinable ends the whole
  // process, so it is joined first.
  if (!asked) caller.join();
  ASSERT_TRUE(asked) << events;
  // %25 stands for a percent sign, so %2525 becomes %25 after one decoding. A second one would
  // give 固件%.bin, which the path check would catch.
  const std::string uploaded = post("/api/upload?request=" + request[1].str(), "12345678", token_,
                                    "X-File-Name: %E5%9B%BA%E4%BB%B6%2525.bin\r\n");
  caller.join();
  EXPECT_TRUE(uploaded.starts_with("HTTP/1.1 200")) << uploaded;
  ASSERT_TRUE(called.starts_with("HTTP/1.1 200")) << called;
  const Json reply = Json::parse(bodyOf(called));
  EXPECT_EQ(reply["result"]["text"], "12345678") << reply.dump();
  EXPECT_EQ(reply["result"]["path"], "upload:固件%25.bin") << reply.dump();
}

TEST_F(BrowserShellWindows, RefusesWhatThePageWouldNotSend) {
  // The oversized call announces 99999999 bytes and sends none of them, so the 413 has to come
  // from the header alone. The correct secret is in that request, which leaves the size as the
  // reason for the refusal.
  struct Case {
    std::string what;
    std::string request;
    std::string status;
  } cases[] = {
      {"a wrong secret", "POST /api/call HTTP/1.1\r\n" + host() + "X-Talvex-Token: 00\r\nContent-Length: 2\r\n\r\n{}",
       "403"},
      {"a foreign host", "GET / HTTP/1.1\r\nHost: attacker.example:" + std::to_string(port_) + "\r\n\r\n", "403"},
      {"a stream without ticket", "GET /api/events?ticket=x HTTP/1.1\r\n" + host() + "\r\n", "403"},
      {"an oversized call", "POST /api/call HTTP/1.1\r\n" + host() + "X-Talvex-Token: " + token_ +
                                "\r\nContent-Length: 99999999\r\n\r\n",
       "413"},
      {"a head beyond its size", "GET / HTTP/1.1\r\n" + host() + "X-Filler: " + std::string(20000, 'a') + "\r\n\r\n",
       "431"},
      {"an unknown download", "GET /api/download/abc/x.bin HTTP/1.1\r\n" + host() + "\r\n", "404"},
  };
  for (const Case& c : cases) {
    const std::string reply = roundTrip(port_, c.request);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 " + c.status)) << c.what << ": " << reply.substr(0, 200);
  }
}

}  // namespace
