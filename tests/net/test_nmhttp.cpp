// The HTTP client against scripted servers on 127.0.0.1: exact request bytes,
// reply reading, classification, redirects, time-outs and bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QElapsedTimer>

#include "Nmhttp.h"
#include "Outcome.h"
#include "ScriptServer.h"
#include "TestUtil.h"

using namespace testnet;

namespace {

const std::string kAccept = "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff\r\n"
                            "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript\r\n";
const std::string kContentType = "Content-type: application/x-www-form-urlencoded\r\n";

// Reads the request header, answers with reply and closes.
Script answer(const std::string& reply) { return {ReadUntil("\r\n\r\n"), Send(reply), Close()}; }

// A client with a record of its result events.
struct Client {
    TNMHTTP http;
    std::vector<std::string> events;
    int disconnects = 0;

    Client()
    {
        http.TimeOut = 5000;
        http.ReportLevel = 2;
        http.OnSuccess = [this](CmdType c) { events.push_back("success " + std::to_string(c)); };
        http.OnFailure = [this](CmdType c) { events.push_back("failure " + std::to_string(c)); };
        http.OnStatus = [this](QObject*, const std::string& s) { events.push_back("status " + s); };
        http.OnDisconnect = [this](QObject*) { ++disconnects; };
    }
};

std::string base(const ScriptServer& srv) { return "http://127.0.0.1:" + std::to_string(srv.port()); }

} // namespace

TEST(NmhttpRequest, GetSendsTheExampleRequestByteForByte)
{
    ScriptServer srv({answer("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>page</html>")});
    Client c;
    c.http.Get(base(srv) + "/dir/page.htm");
    ASSERT_TRUE(srv.waitDone(3000));
    EXPECT_EQ(srv.received(0), "GET /dir/page.htm HTTP/1.0\r\nHost: 127.0.0.1\r\n" + kAccept + kContentType + "\r\n");
    EXPECT_EQ(c.http.ReplyCode, 200);
    EXPECT_EQ(c.http.Header, "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n");
    EXPECT_EQ(c.http.Body, "<html>page</html>");
    EXPECT_EQ(c.events, (std::vector<std::string>{"success 0", "status Transaction Completed"}));
    EXPECT_FALSE(c.http.Connected());
}

TEST(NmhttpRequest, ProxyFormPostAndWrapped)
{
    // Through a proxy: the whole URL in the request line, one Host line.
    ScriptServer proxy({answer("HTTP/1.0 200 OK\r\n\r\nvia proxy")});
    Client c;
    c.http.Proxy = "127.0.0.1";
    c.http.ProxyPort = proxy.port();
    c.http.Get("http://origin.example/x");
    ASSERT_TRUE(proxy.waitDone(3000));
    EXPECT_EQ(proxy.received(0), "GET http://origin.example/x HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n"
                                 "Host: origin.example\r\n" +
                                     kAccept + kContentType + "\r\n");
    EXPECT_EQ(c.http.Body, "via proxy");
    EXPECT_EQ(c.http.Host, "origin.example");
    EXPECT_EQ(c.http.Port, 80);

    // A relative location and a URL without a scheme still reach the proxy
    // as whole URLs.
    ScriptServer proxy2({answer("HTTP/1.0 302 Found\r\nLocation: /next\r\n\r\n"), answer("HTTP/1.0 200 OK\r\n\r\n"),
                         answer("HTTP/1.0 200 OK\r\n\r\n")});
    c.http.ProxyPort = proxy2.port();
    c.http.Get("http://origin.example/first");
    c.http.Get("sitehost:8080/a");
    ASSERT_TRUE(proxy2.waitDone(3000));
    EXPECT_EQ(proxy2.received(1).substr(0, 41), "GET http://origin.example/next HTTP/1.0\r\n");
    EXPECT_EQ(proxy2.received(2).substr(0, 37), "GET http://sitehost:8080/a HTTP/1.0\r\n");

    // Post URL-encodes the whole text and announces the encoded length.
    ScriptServer srv({{ReadUntil("a%3d1%26b%3d2"), Send("HTTP/1.0 200 OK\r\n\r\n"), Close()},
                      {ReadUntil("raw body"), Send("HTTP/1.0 200 OK\r\n\r\n"), Close()}});
    Client p;
    p.http.Post(base(srv) + "/form", "a=1&b=2");
    p.http.Wrapped(base(srv) + "/w", "raw body");
    ASSERT_TRUE(srv.waitDone(3000));
    EXPECT_EQ(srv.received(0), "POST /form HTTP/1.0\r\nHost: 127.0.0.1\r\n" + kAccept + kContentType +
                                   "Content-Length: 13\r\n\r\na%3d1%26b%3d2");
    // Wrapped has no request line: its header starts with the Host line.
    EXPECT_EQ(srv.received(1), "Host: 127.0.0.1\r\n" + kAccept + kContentType + "Content-Length: 8\r\n\r\nraw body");
    EXPECT_EQ(p.events[0], "success 3");
    EXPECT_EQ(p.events[2], "success 12");
}

TEST(NmhttpRequest, HeaderInfoLinesInOrderAndAuthorization)
{
    TNMHTTP http;
    http.HeaderInfo.LocalMailAddress = "me@example.org";
    http.HeaderInfo.LocalProgram = "Corvina";
    http.HeaderInfo.Cookie = "id=7";
    http.HeaderInfo.Referer = "http://ref/";
    http.HeaderInfo.UserId = "Aladdin";
    http.HeaderInfo.Password = "open sesame";
    http.RequestURL = "http://host/p";
    http.Cmd = CmdGET;
    http.ParseURL();
    http.AssembleHTTPHeader();
    EXPECT_EQ(http.RequestHeader.Text(), "GET /p HTTP/1.0\r\nHost: host\r\n" + kAccept +
                                             "From: me@example.org\r\nUser-Agent: Corvina\r\nCookie: id=7\r\n"
                                             "Referer: http://ref/\r\n"
                                             "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n" +
                                             kContentType);

    // Credentials longer than one coder line still give one header line.
    http.HeaderInfo = THeaderInfo();
    http.HeaderInfo.UserId = std::string(40, 'u');
    http.HeaderInfo.Password = std::string(40, 'p');
    http.AssembleHTTPHeader();
    const std::string auth = http.RequestHeader.GetValue("Authorization");
    EXPECT_EQ(auth.size(), 6u + 108u); // "Basic " + Base64 of 81 bytes
    EXPECT_EQ(auth.find_first_of("\r\n"), std::string::npos);
    // Without a password there is no Authorization line.
    http.HeaderInfo.Password.clear();
    http.AssembleHTTPHeader();
    EXPECT_EQ(http.RequestHeader.IndexOfName("Authorization"), -1);

    // Copy, Link: their destination lines; Link announces the length of
    // "Send.dat" but sends no body.
    http.Cmd = CmdCOPY;
    http.DestinationURI = "/dest";
    http.AssembleHTTPHeader();
    EXPECT_EQ(http.RequestHeader.Get(http.RequestHeader.Count() - 1), "URI-header: /dest");
    http.Cmd = CmdLINK;
    http.SendData = "Send.dat";
    http.AssembleHTTPHeader();
    EXPECT_EQ(http.RequestHeader.Get(http.RequestHeader.Count() - 2), "Link: /dest");
    EXPECT_EQ(http.RequestHeader.Get(http.RequestHeader.Count() - 1), "Content-Length: 8");
    EXPECT_EQ(http.RequestHeader.Get(0), "LINK /p HTTP/1.0");
}

TEST(NmhttpRequest, UrlSplittingRules)
{
    TNMHTTP http;
    auto parse = [&](const std::string& url) {
        http.RequestURL = url;
        http.ParseURL();
    };
    parse("sitehost/a/b.htm"); // first request: port 80
    EXPECT_EQ(http.Host, "sitehost");
    EXPECT_EQ(http.Port, 80);
    EXPECT_EQ(http.RequestPath, "/a/b.htm");

    parse("http://host:8080");
    EXPECT_EQ(http.Host, "host");
    EXPECT_EQ(http.Port, 8080);
    EXPECT_EQ(http.RequestPath, "/");
    EXPECT_EQ(http.RequestURL, "http://host:8080/");
    parse("other/x"); // no ":" at all: the port stays
    EXPECT_EQ(http.Host, "other");
    EXPECT_EQ(http.Port, 8080);
    parse("/only/path"); // starts with "/": the host stays
    EXPECT_EQ(http.Host, "other");
    EXPECT_EQ(http.RequestPath, "/only/path");

    parse("http://host/"); // the third "/" is the last character
    EXPECT_EQ(http.RequestPath, "/");
    EXPECT_EQ(http.RequestURL, "http://host//");
    parse("FTP://files/pub?q=1#f");
    EXPECT_EQ(http.Port, 21);
    EXPECT_EQ(http.RequestPath, "/pub?q=1#f");
    parse("gopher://g/");
    EXPECT_EQ(http.Port, 70);

    parse("http://h/" + std::string(299, 'a'));
    EXPECT_EQ(http.RequestPath, "/" + std::string(255, 'a'));

    EXPECT_EQ(messageOf([&] { parse(""); }), "Empty URL");
    EXPECT_THROW(parse("http://host:eighty/"), EConvertError);

    // https: port 443 and TLS. A URL without a scheme keeps both the port
    // and the scheme, and so does a relative location whose query holds a
    // colon; a scheme or a bare host:port sets them again.
    parse("HTTPS://secure/x");
    EXPECT_EQ(http.Host, "secure");
    EXPECT_EQ(http.Port, 443);
    EXPECT_TRUE(http.RequestSecure);
    parse("/search?q=a:b");
    EXPECT_EQ(http.Port, 443);
    EXPECT_TRUE(http.RequestSecure);
    EXPECT_EQ(http.RequestPath, "/search?q=a:b");
    parse("other/x");
    EXPECT_EQ(http.Host, "other");
    EXPECT_TRUE(http.RequestSecure);
    parse("https://secure:8443/");
    EXPECT_EQ(http.Port, 8443);
    parse("secure:8443/");
    EXPECT_EQ(http.Port, 8443);
    EXPECT_FALSE(http.RequestSecure);
    parse("https://s/");
    parse("http://plain/");
    EXPECT_EQ(http.Port, 80);
    EXPECT_FALSE(http.RequestSecure);

    // Tabs and line breaks are dropped before splitting.
    parse("http://h\r\nost/a\tb\n");
    EXPECT_EQ(http.Host, "host");
    EXPECT_EQ(http.RequestPath, "/ab");
}

TEST(NmhttpRequest, PortsAcrossRequestsAndLongPath)
{
    ScriptServer srv({answer("HTTP/1.0 200 OK\r\n\r\none"), answer("HTTP/1.0 200 OK\r\n\r\ntwo"),
                      answer("HTTP/1.0 200 OK\r\n\r\nthree")});
    Client c;
    c.http.Get(base(srv)); // gains its "/"
    c.http.Get("localhost/x"); // no ":": the port of the previous request
    EXPECT_EQ(c.http.Body, "two");
    c.http.Get("/" + std::string(299, 'p'));
    ASSERT_TRUE(srv.waitDone(3000));
    EXPECT_EQ(srv.received(0).substr(0, 16), "GET / HTTP/1.0\r\n");
    EXPECT_EQ(srv.received(1).substr(0, 34), "GET /x HTTP/1.0\r\nHost: localhost\r\n");
    EXPECT_EQ(srv.received(2).substr(0, 4 + 256 + 11), "GET /" + std::string(255, 'p') + " HTTP/1.0\r\n");
}

TEST(NmhttpRequest, UnsafeBytesInTheUrlCannotSplitTheRequest)
{
    ScriptServer srv({answer("HTTP/1.0 200 OK\r\n\r\n"), answer("HTTP/1.0 200 OK\r\n\r\n")});
    Client c;
    c.http.Get(base(srv) + "/a b\r\nX-Injected: 1\r\n\tc" + std::string(1, '\x01'));
    // Through a proxy the whole URL is the target and is escaped the same way.
    c.http.Proxy = "127.0.0.1";
    c.http.ProxyPort = srv.port();
    c.http.Get("http://h/q r");
    ASSERT_TRUE(srv.waitDone(3000));
    EXPECT_EQ(srv.received(0).substr(0, 41), "GET /a%20bX-Injected:%201c%01 HTTP/1.0\r\nH");
    EXPECT_EQ(srv.received(1).substr(0, 31), "GET http://h/q%20r HTTP/1.0\r\nPr");
}

TEST(NmhttpRequest, EmptyUrlNeverConnects)
{
    Client c;
    int connects = 0;
    c.http.OnConnect = [&](QObject*) { ++connects; };
    EXPECT_EQ(messageOf([&] { c.http.Get(""); }), "Empty URL");
    EXPECT_EQ(messageOf([&] { c.http.Get("\r\n"); }), "Empty URL");
    EXPECT_EQ(connects, 0);
}

TEST(NmhttpReply, LineEndsStatusAndFailure)
{
    ScriptServer srv({answer("HTTP/1.0 200 OK\nContent-Type: text/html\n\nbare LF\r\nbody"),
                      answer("HTTP/1.0 404 Not Found\r\nServer: x\r\n\r\n<h1>gone</h1>"),
                      answer("HTTP/1.0 404\r\n\r\nno reason"), {ReadUntil("\r\n\r\n"), Close()}});
    Client c;
    c.http.Get(base(srv) + "/lf");
    EXPECT_EQ(c.http.Header, "HTTP/1.0 200 OK\nContent-Type: text/html\n\n");
    EXPECT_EQ(c.http.Body, "bare LF\r\nbody");

    c.events.clear();
    c.http.Get(base(srv) + "/missing"); // a failure status is no exception
    EXPECT_EQ(c.http.ReplyCode, 404);
    EXPECT_EQ(c.http.Body, "<h1>gone</h1>");
    EXPECT_EQ(c.events, std::vector<std::string>{"failure 0"});

    c.events.clear();
    c.http.Get(base(srv) + "/noreason");
    EXPECT_EQ(c.http.ReplyCode, 404);
    EXPECT_EQ(c.http.Header, "HTTP/1.0 404\r\n\r\n");
    EXPECT_EQ(c.events, std::vector<std::string>{"failure 0"});

    // A server that closes without a word: a broken transfer, not an empty
    // page; the body is left as it was.
    c.events.clear();
    std::vector<int> errors;
    c.http.OnError = [&](QObject*, uint16_t no, const std::string&) { errors.push_back(no); };
    EXPECT_EQ(messageOf([&] { c.http.Get(base(srv) + "/silent"); }), "10054:Connection reset by peer");
    EXPECT_EQ(c.http.ReplyCode, 0);
    EXPECT_EQ(c.http.Header, "");
    EXPECT_EQ(c.http.Body, "no reason");
    EXPECT_EQ(c.events, std::vector<std::string>{});
    EXPECT_EQ(errors, std::vector<int>{10054});
    EXPECT_FALSE(c.http.Connected());
}

TEST(NmhttpReply, RecognisedHeaderLinesAndContentLength)
{
    ScriptServer srv({answer("HTTP/1.0 200 OK\r\nset-cookie: a=1; path=/\r\nContent-Length: 5\r\n"
                             "Location:/nospace\r\n\r\n0123456789"),
                      answer("HTTP/1.0 200 OK\r\nCONTENT-LENGTH: 1234\r\nlocation: /lower\r\n\r\nshort")});
    Client c;
    c.http.Get(base(srv) + "/a");
    EXPECT_EQ(c.http.LastCookie, "a=1; path=/");
    EXPECT_EQ(c.http.HeaderInfo.Cookie, ""); // only a redirect carries it on
    EXPECT_EQ(c.http.TransferSize, 5);
    EXPECT_EQ(c.http.Body, "0123456789"); // read until the close, not to the length
    EXPECT_EQ(c.http.LastLocation, "");   // no blank after the colon: not recognised
    c.http.Get(base(srv) + "/b");
    EXPECT_EQ(c.http.LastCookie, "");
    EXPECT_EQ(c.http.TransferSize, 1234);
    EXPECT_EQ(c.http.Body, "short");
    EXPECT_EQ(c.http.LastLocation, "/lower");
}

TEST(NmhttpRedirect, AbsoluteAndRelativeLocationsWithCookies)
{
    ScriptServer target({answer("HTTP/1.0 200 OK\r\n\r\nabsolute target")});
    const std::string abs = base(target) + "/x";
    ScriptServer srv({answer("HTTP/1.0 301 Moved\r\nLocation: " + abs + "\r\n\r\nmoved"),
                      answer("HTTP/1.0 302 Found\r\nSet-Cookie: sid=42; Path=/\r\nLocation: /rel\r\n\r\n"),
                      answer("HTTP/1.0 200 OK\r\n\r\nrelative target")});
    Client c;
    std::vector<int> redirects;
    c.http.OnRedirect = [&](bool&) { redirects.push_back(c.http.ReplyCode); };
    c.http.Get(base(srv) + "/start");
    EXPECT_EQ(c.http.Body, "absolute target");
    EXPECT_EQ(c.http.Port, target.port());
    EXPECT_EQ(c.http.LastLocation, abs);
    EXPECT_EQ(c.http.HeaderInfo.Cookie, ""); // the 301 had no Set-Cookie
    EXPECT_EQ(c.events, (std::vector<std::string>{"success 0", "status Transaction Completed"}));

    c.http.Get(base(srv) + "/again");
    EXPECT_EQ(c.http.Body, "relative target");
    EXPECT_EQ(c.http.HeaderInfo.Cookie, ""); // the owner's own cookie
    EXPECT_EQ(c.http.Cookies.For("127.0.0.1"), "sid=42");
    ASSERT_TRUE(srv.waitDone(3000));
    EXPECT_EQ(srv.received(2).substr(0, 19), "GET /rel HTTP/1.0\r\n");
    EXPECT_NE(srv.received(2).find("\r\nCookie: sid=42\r\n"), std::string::npos);
    EXPECT_EQ(redirects, (std::vector<int>{301, 302}));
}

TEST(NmhttpRedirect, MissingLocationHandledAndAuthentication)
{
    // A 302 without any Location: the same server is asked for "/".
    ScriptServer srv({answer("HTTP/1.0 302 Found\r\n\r\n"), answer("HTTP/1.0 200 OK\r\n\r\nroot"),
                      answer("HTTP/1.0 302 Found\r\nLocation: /next\r\n\r\n"),
                      answer("HTTP/1.0 401 Unauthorized\r\n\r\nlogin")});
    Client c;
    c.http.Get(base(srv) + "/nowhere");
    EXPECT_EQ(c.http.Body, "root");

    // A handler that sets Handled ends the request after the redirect reply.
    c.http.OnRedirect = [](bool& handled) { handled = true; };
    c.http.Get(base(srv) + "/stop");
    EXPECT_EQ(c.http.ReplyCode, 302);
    EXPECT_EQ(c.http.RequestURL, "/next");

    int authNeeded = 0;
    c.http.OnAuthenticationNeeded = [&](QObject*) { ++authNeeded; };
    c.http.Get(base(srv) + "/secret");
    EXPECT_EQ(authNeeded, 1);
    EXPECT_EQ(c.http.ReplyCode, 401);
    ASSERT_TRUE(srv.waitDone(3000));
    EXPECT_EQ(srv.received(1).substr(0, 16), "GET / HTTP/1.0\r\n");
    EXPECT_EQ(srv.accepted(), 4);
}

TEST(NmhttpRedirect, LoopEndsAfterTwentyRepetitions)
{
    std::vector<Script> scripts(22, answer("HTTP/1.0 302 Found\r\nLocation: /loop\r\n\r\n"));
    ScriptServer srv(scripts);
    Client c;
    EXPECT_EQ(messageOf([&] { c.http.Get(base(srv) + "/loop"); }), "Too many redirects");
    EXPECT_EQ(srv.accepted(), 21); // the request and 20 repetitions
    EXPECT_FALSE(c.http.Connected());

    // 303 repeats the same URL and is bounded the same way.
    std::vector<Script> same(22, answer("HTTP/1.0 303 See Other\r\n\r\n"));
    ScriptServer srv2(same);
    EXPECT_EQ(messageOf([&] { c.http.Get(base(srv2) + "/same"); }), "Too many redirects");
    EXPECT_EQ(srv2.accepted(), 21);
}

// A body that trickles in, a byte every 100 ms for two seconds.
Script trickleBody(const std::string& status)
{
    Script trickle{ReadUntil("\r\n\r\n"), Send(status)};
    for (int i = 0; i < 20; ++i) {
        trickle.push_back(Pause(100));
        trickle.push_back(Send("x"));
    }
    trickle.push_back(Close());
    return trickle;
}

TEST(NmhttpTimeouts, IdleLimitCutsSilenceNeverAPageThatKeepsArriving)
{
    ScriptServer srv({{ReadUntil("\r\n\r\n"), Hold()}, trickleBody("HTTP/1.0 200 OK\r\n\r\n"),
                      {ReadUntil("\r\n\r\n"), Send("HTTP/1.0 200 OK\r\n\r\nxx"), Hold()}});
    Client c;
    c.http.TimeOut = 500;
    c.http.Body = "before";
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(messageOf<ETimeOutError>([&] { c.http.Get(base(srv) + "/silent"); }), "Socket readln aborted");
    EXPECT_GE(t.elapsed(), 450);
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_FALSE(c.http.Connected());
    EXPECT_EQ(c.http.Body, "before"); // the body had not started
    const int disconnectsAfterFirst = c.disconnects;
    EXPECT_GE(disconnectsAfterFirst, 1);

    // Bytes keep coming, each within the idle limit: two seconds, four
    // times the limit, and the page arrives whole.
    t.restart();
    c.http.Get(base(srv) + "/slow");
    EXPECT_GE(t.elapsed(), 1900);
    EXPECT_EQ(c.http.ReplyCode, 200);
    EXPECT_EQ(c.http.Body, std::string(20, 'x'));
    EXPECT_GT(c.disconnects, disconnectsAfterFirst);

    // A body that stops half-way is cut by the silence, what came is kept.
    t.restart();
    EXPECT_EQ(messageOf<ETimeOutError>([&] { c.http.Get(base(srv) + "/stops"); }), "Socket capture aborted");
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_EQ(c.http.Body, "xx");
}

TEST(NmhttpTimeouts, PageDeadlineCutsAPageWhateverKeepsItGoing)
{
    // Twenty redirects, each answered within the idle limit: the whole
    // chain would take three seconds.
    std::vector<Script> hops(20, {ReadUntil("\r\n\r\n"), Pause(150),
                                  Send("HTTP/1.0 302 Found\r\nLocation: /loop\r\n\r\n"), Close()});
    ScriptServer redirects(hops);
    Client c;
    c.http.TimeOut = 1000;
    c.http.PageDeadline = 1000;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(messageOf<ETimeOutError>([&] { c.http.Get(base(redirects) + "/loop"); }),
              "Longest wait for one page passed (1 s)");
    EXPECT_GE(t.elapsed(), 900);
    EXPECT_LT(t.elapsed(), 2500);
    EXPECT_GE(redirects.accepted(), 3);
    EXPECT_LT(redirects.accepted(), 12);
    EXPECT_FALSE(c.http.Connected());

    // The same trickling body as above, which the idle limit lets through,
    // is cut by the deadline; what came is kept. A deadline that is not
    // whole seconds is told in ms.
    ScriptServer slow({trickleBody("HTTP/1.0 200 OK\r\n\r\n"), answer("HTTP/1.0 200 OK\r\n\r\nnext")});
    c.http.TimeOut = 500;
    c.http.PageDeadline = 900;
    t.restart();
    EXPECT_EQ(messageOf<ETimeOutError>([&] { c.http.Get(base(slow) + "/slow"); }),
              "Longest wait for one page passed (900 ms)");
    EXPECT_GE(t.elapsed(), 850);
    EXPECT_LT(t.elapsed(), 1900);
    EXPECT_EQ(c.http.ReplyCode, 200);
    EXPECT_GT(c.http.Body.size(), 3u);
    EXPECT_LT(c.http.Body.size(), 20u);
    EXPECT_EQ(c.http.Body, std::string(c.http.Body.size(), 'x'));

    // Each request has a deadline of its own: the next one starts afresh.
    c.http.Get(base(slow) + "/next");
    EXPECT_EQ(c.http.Body, "next");
}

TEST(NmhttpBounds, StringBodyIsBounded)
{
    const std::string big(300000, 'b');
    ScriptServer srv({answer("HTTP/1.0 200 OK\r\n\r\n" + big), answer("HTTP/1.0 200 OK\r\n\r\n" + big)});
    Client c;
    c.http.MaxBodySize = 300000; // exactly at the bound is kept
    c.http.Get(base(srv) + "/at");
    EXPECT_EQ(c.http.Body, big);
    c.http.MaxBodySize = 100000;
    // The owner's chunk handler runs and the bound still holds; the cut is a
    // bound, neither a time-out nor a cancel.
    int chunks = 0;
    c.http.OnPacketRecvd = [&](QObject*) { ++chunks; };
    std::string kind;
    try {
        c.http.Get(base(srv) + "/over");
    } catch (const ETimeOutError&) {
        kind = "time-out";
    } catch (const ECancelError&) {
        kind = "cancel";
    } catch (const EAbortError&) {
        kind = "bound";
    }
    EXPECT_EQ(kind, "bound");
    EXPECT_GE(chunks, 1);
    EXPECT_EQ(messageOf([&] {
                  ScriptServer again({answer("HTTP/1.0 200 OK\r\n\r\n" + big)});
                  c.http.Get(base(again) + "/over");
              }),
              "Socket capture aborted");
    EXPECT_LE(c.http.Body.size(), 100000u + 65536u);
    EXPECT_FALSE(c.http.Connected());
}

TEST(NmhttpFiles, FileModesAndBinaryPutBody)
{
    testutil::TempDir dir;
    const std::string binary("a\0b\xff", 4);
    ScriptServer srv({{ReadUntil("payload-from-file"), Send(std::string("HTTP/1.0 201 Created\r\nX: y\r\n\r\n\x00\x01\x02", 33)),
                       Close()},
                      {ReadUntil(binary), Send("HTTP/1.0 200 OK\r\n\r\n"), Close()}});
    testutil::writeFile(dir.file("send.dat"), "payload-from-file");
    Client c;
    c.http.OutputFileMode = true;
    c.http.InputFileMode = true;
    c.http.Header = dir.file("head.txt");
    c.http.Body = dir.file("body.bin");
    c.http.Put(base(srv) + "/up", dir.file("send.dat"));
    EXPECT_EQ(c.http.Header, dir.file("head.txt")); // the properties keep the names
    EXPECT_EQ(testutil::readFile(dir.file("head.txt")), "HTTP/1.0 201 Created\r\nX: y\r\n\r\n");
    EXPECT_EQ(testutil::readFile(dir.file("body.bin")), std::string("\x00\x01\x02", 3));

    // A string body goes with its zero bytes, matching its Content-Length.
    Client s;
    s.http.Put(base(srv) + "/bin", binary);
    ASSERT_TRUE(srv.waitDone(3000));
    EXPECT_NE(srv.received(0).find("Content-Length: 17\r\n\r\npayload-from-file"), std::string::npos);
    EXPECT_NE(srv.received(1).find("Content-Length: 4\r\n\r\n" + binary), std::string::npos);

    Client m;
    m.http.OutputFileMode = true;
    EXPECT_THROW(m.http.Put(base(srv) + "/x", dir.file("missing")), EFOpenError);
}

TEST(NmhttpProxy, ProxySettingsFromText)
{
    std::string host = "keep";
    int port = 1;
    EXPECT_TRUE(ParseHttpProxy("http://proxy.lan:3128/", host, port));
    EXPECT_EQ(host, "proxy.lan");
    EXPECT_EQ(port, 3128);
    EXPECT_TRUE(ParseHttpProxy("10.0.0.1:8080", host, port));
    EXPECT_EQ(host, "10.0.0.1");
    EXPECT_EQ(port, 8080);
    EXPECT_TRUE(ParseHttpProxy("HTTP://user:pw@p:81", host, port));
    EXPECT_EQ(host, "p");
    EXPECT_EQ(port, 81);
    EXPECT_TRUE(ParseHttpProxy("plainhost", host, port));
    EXPECT_EQ(port, 80);
    for (const char* bad : {"", "   ", "https://p:1/", "p:", "p:99999", "p:12x", ":8080", "socks5://p:1"})
        EXPECT_FALSE(ParseHttpProxy(bad, host, port)) << bad;
    EXPECT_EQ(host, "plainhost");

    TNMHTTP http;
    testutil::SavedEnv saved({"http_proxy", "https_proxy", "HTTPS_PROXY"});
    EXPECT_FALSE(UseHttpProxyFromEnvironment(http));
    EXPECT_EQ(http.Proxy, "");
    EXPECT_EQ(http.ProxyPort, 0);
    setenv("http_proxy", "http://127.0.0.1:3128/", 1);
    EXPECT_TRUE(UseHttpProxyFromEnvironment(http));
    EXPECT_EQ(http.Proxy, "127.0.0.1");
    EXPECT_EQ(http.ProxyPort, 3128);
    EXPECT_EQ(http.SecureProxy, "");

    // https has its own variable, in either case; lower case first.
    unsetenv("http_proxy");
    setenv("HTTPS_PROXY", "http://upper:8080", 1);
    EXPECT_TRUE(UseHttpProxyFromEnvironment(http));
    EXPECT_EQ(http.SecureProxy, "upper");
    EXPECT_EQ(http.SecureProxyPort, 8080);
    setenv("https_proxy", "lower:3129", 1);
    EXPECT_TRUE(UseHttpProxyFromEnvironment(http));
    EXPECT_EQ(http.SecureProxy, "lower");
    EXPECT_EQ(http.SecureProxyPort, 3129);
    EXPECT_EQ(http.Proxy, "127.0.0.1"); // untouched without http_proxy
}

TEST(NmhttpBounds, ReplyHeaderIsBoundedInSizeAndInTime)
{
    std::string lines;
    for (int i = 0; i < 100; ++i)
        lines += "X-Filler-" + std::to_string(i) + ": " + std::string(20, 'f') + "\r\n";
    const std::string reply = "HTTP/1.0 200 OK\r\n" + lines + "\r\nbody";

    // Lines trickling in one by one: each arrives well within the idle
    // limit, but together they take far longer than the page may.
    Script trickle{ReadUntil("\r\n\r\n"), Send("HTTP/1.0 200 OK\r\n")};
    for (int i = 0; i < 40; ++i) {
        trickle.push_back(Pause(100));
        trickle.push_back(Send("X-Slow: " + std::to_string(i) + "\r\n"));
    }
    trickle.push_back(Send("\r\nlate body"));
    trickle.push_back(Close());

    ScriptServer srv({answer(reply), answer(reply),
                      {ReadUntil("\r\n\r\n"), Pause(500), Send("HTTP/1.0 200 OK\r\nX-A: 1\r\n\r\nok"), Close()},
                      trickle});
    Client c;
    c.http.TimeOut = 1000;
    c.http.PageDeadline = 2000;

    c.http.Get(base(srv) + "/fits"); // a header of a few KiB is normal
    EXPECT_EQ(c.http.Header, "HTTP/1.0 200 OK\r\n" + lines + "\r\n");
    EXPECT_EQ(c.http.Body, "body");

    c.http.MaxHeaderSize = 1000;
    c.http.Body = "before";
    EXPECT_EQ(messageOf([&] { c.http.Get(base(srv) + "/huge"); }), "Socket readln aborted");
    EXPECT_FALSE(c.http.Connected());
    EXPECT_EQ(c.http.Body, "before");
    EXPECT_LE(c.http.Header.size(), 1000u);
    c.http.MaxHeaderSize = int64_t(1) << 20;

    // Waiting for the status line is not counted against the whole header.
    c.http.Get(base(srv) + "/late-status");
    EXPECT_EQ(c.http.Body, "ok");

    QElapsedTimer t;
    t.start();
    EXPECT_EQ(messageOf<ETimeOutError>([&] { c.http.Get(base(srv) + "/trickle"); }),
              "Longest wait for one page passed (2 s)");
    EXPECT_LT(t.elapsed(), 3500); // the whole trickle would take four seconds
    EXPECT_FALSE(c.http.Connected());
    EXPECT_EQ(c.http.Body, "ok"); // the body had not started
}

TEST(NmhttpRedirect, HeaderValuesCannotStartLinesOfTheirOwn)
{
    // A cookie with a bare CR in it is kept as received, but it is sent on
    // one line: it must not add a header line to every later request.
    ScriptServer srv({answer("HTTP/1.0 302 Found\r\nSet-Cookie: id=1\rContent-Length: 99\r\nLocation: /next\r\n\r\n"),
                      answer("HTTP/1.0 200 OK\r\n\r\ndone"), answer("HTTP/1.0 200 OK\r\n\r\n")});
    Client c;
    c.http.Get(base(srv) + "/start");
    EXPECT_EQ(c.http.Body, "done");
    EXPECT_EQ(c.http.Cookies.For("127.0.0.1"), "id=1\rContent-Length: 99");

    c.http.HeaderInfo.Referer = std::string("http://a/\r\nX-Evil: 1\0tail", 26);
    c.http.Copy(base(srv) + "/copy", "/dest\r\nX-Evil: 2");
    ASSERT_TRUE(srv.waitDone(3000));
    EXPECT_EQ(srv.received(1), "GET /next HTTP/1.0\r\nHost: 127.0.0.1\r\n" + kAccept +
                                   "Cookie: id=1Content-Length: 99\r\n" + kContentType + "\r\n");
    EXPECT_EQ(srv.received(2), "COPY /copy HTTP/1.0\r\nHost: 127.0.0.1\r\n" + kAccept +
                                   "Cookie: id=1Content-Length: 99\r\nReferer: http://a/X-Evil: 1tail\r\n" +
                                   kContentType + "URI-header: /destX-Evil: 2\r\n\r\n");
}

TEST(NmhttpCookies, ACookieGoesBackOnlyToTheHostOrDomainThatSetIt)
{
    // Through a proxy, so that the requests can name any host: each row is
    // one Get whose first reply is a 302 with the Set-Cookie line (when there
    // is one) and whose second is a 200; the Cookie line each request
    // carries is checked.
    struct Row {
        const char* url;
        const char* setCookie; // on the 302; nullptr: a plain 200, one request
        const char* sentFirst; // Cookie value of the first request; "" none
        const char* sentAfter; // of the request after the redirect
    };
    const Row rows[] = {
        // A harvested site's cookie comes back to it after its redirect...
        {"http://shop.example.org/login", "sid=1; Path=/; HttpOnly", "", "sid=1"},
        {"http://shop.example.org/again", nullptr, "sid=1", ""},
        // ...but goes neither to an engine nor to another host of its domain.
        {"http://engine.example.com/search?q=x", nullptr, "", ""},
        {"http://www.shop.example.org/", nullptr, "", ""},
        {"http://SHOP.Example.ORG/", nullptr, "sid=1", ""},
        // A Domain the host belongs to covers that domain's hosts.
        {"http://a.example.net/", "d=2; Domain=.Example.NET", "", "d=2"},
        {"http://b.c.example.net/", nullptr, "d=2", ""},
        {"http://example.net/", nullptr, "d=2", ""},
        {"http://badexample.net/", nullptr, "", ""},
        // Refused: a Domain the host is not in, a top-level domain, a shared
        // second level, another address.
        {"http://evil.example.org/", "e=3; Domain=engine.example.com", "", ""},
        {"http://evil.example.org/", "e=4; Domain=org", "", ""},
        {"http://evil.example.co.uk/", "e=5; domain=co.uk", "", ""},
        {"http://10.0.0.1/", "e=6; Domain=0.0.1", "", ""},
        {"http://engine.example.com/next", nullptr, "", ""},
        {"http://any.example.co.uk/", nullptr, "", ""},
        {"http://shop.example.org/last", nullptr, "sid=1", ""},
    };
    std::vector<Script> scripts;
    for (const Row& r : rows) {
        if (r.setCookie) {
            scripts.push_back(answer(std::string("HTTP/1.0 302 Found\r\nSet-Cookie: ") + r.setCookie +
                                     "\r\nLocation: /next\r\n\r\n"));
        }
        scripts.push_back(answer("HTTP/1.0 200 OK\r\n\r\npage"));
    }
    ScriptServer proxy(scripts);
    Client c;
    c.http.Proxy = "127.0.0.1";
    c.http.ProxyPort = proxy.port();
    const auto cookieLine = [](const std::string& request) {
        const size_t at = request.find("\r\nCookie: ");
        if (at == std::string::npos)
            return std::string();
        return request.substr(at + 10, request.find("\r\n", at + 2) - at - 10);
    };
    // A request is recorded whole before its reply is sent.
    size_t connection = 0;
    for (const Row& r : rows) {
        c.http.Get(r.url);
        EXPECT_EQ(c.http.Body, "page") << r.url;
        EXPECT_EQ(cookieLine(proxy.received(connection++)), r.sentFirst) << r.url;
        if (r.setCookie) {
            EXPECT_EQ(cookieLine(proxy.received(connection++)), r.sentAfter) << r.url;
        }
    }
    ASSERT_TRUE(proxy.waitDone(3000));

    // The owner's own cookie goes everywhere, before the kept ones.
    c.http.HeaderInfo.Cookie = "lang=it";
    EXPECT_EQ(c.http.Cookies.For("shop.example.org"), "sid=1");
    ScriptServer proxy2({answer("HTTP/1.0 200 OK\r\n\r\n"), answer("HTTP/1.0 200 OK\r\n\r\n")});
    c.http.ProxyPort = proxy2.port();
    c.http.Get("http://shop.example.org/");
    c.http.Get("http://engine.example.com/");
    ASSERT_TRUE(proxy2.waitDone(3000));
    EXPECT_EQ(cookieLine(proxy2.received(0)), "lang=it; sid=1");
    EXPECT_EQ(cookieLine(proxy2.received(1)), "lang=it");
}

TEST(NmhttpCookies, ANewValueReplacesTheOldAndTheJarIsBounded)
{
    TCookieJar jar;
    EXPECT_TRUE(jar.Store("a.example.org", "sid=1; Path=/"));
    EXPECT_TRUE(jar.Store("a.example.org", " sid=2 "));
    EXPECT_TRUE(jar.Store("a.example.org", "sid=3; Domain=example.org")); // another scope: both kept
    EXPECT_EQ(jar.For("a.example.org"), "sid=2; sid=3");
    EXPECT_FALSE(jar.Store("a.example.org", "no value; Path=/"));
    EXPECT_FALSE(jar.Store("a.example.org", "=nameless"));
    EXPECT_FALSE(jar.Store("", "sid=4"));
    for (size_t i = 1; i < TCookieJar::kMaxCookies; ++i) // one more than there is room for
        jar.Store("b.example.org", std::to_string(i).append("=1"));
    EXPECT_EQ(jar.Count(), TCookieJar::kMaxCookies);
    EXPECT_EQ(jar.For("a.example.org"), "sid=3") << "the oldest went first";
}

TEST(NmhttpCookies, TwoHostsOnOneServer)
{
    // Without a proxy: 127.0.0.1 and localhost are two hosts to the client,
    // whatever port they share.
    ScriptServer srv({answer("HTTP/1.0 302 Found\r\nSet-Cookie: sid=9\r\nLocation: /in\r\n\r\n"),
                      answer("HTTP/1.0 200 OK\r\n\r\n"), answer("HTTP/1.0 200 OK\r\n\r\n"),
                      answer("HTTP/1.0 200 OK\r\n\r\n")});
    Client c;
    const std::string port = std::to_string(srv.port());
    c.http.Get("http://127.0.0.1:" + port + "/login");
    c.http.Get("http://localhost:" + port + "/other");
    c.http.Get("http://127.0.0.1:" + port + "/back");
    ASSERT_TRUE(srv.waitDone(3000));
    EXPECT_NE(srv.received(1).find("\r\nCookie: sid=9\r\n"), std::string::npos);
    EXPECT_EQ(srv.received(2).find("Cookie:"), std::string::npos) << srv.received(2);
    EXPECT_NE(srv.received(3).find("\r\nCookie: sid=9\r\n"), std::string::npos);
}

TEST(NmhttpRequest, EverySendReportsSendingBuffer)
{
    // The header, the empty line and the body are three sends, also when the
    // body is empty; a request without a body makes two.
    ScriptServer srv({answer("HTTP/1.0 200 OK\r\n\r\n"), answer("HTTP/1.0 200 OK\r\n\r\n"),
                      answer("HTTP/1.0 200 OK\r\n\r\n")});
    Client c;
    c.http.ReportLevel = 4;
    auto sends = [&] {
        const auto n = std::count(c.events.begin(), c.events.end(), "status Sending Buffer");
        c.events.clear();
        return n;
    };
    c.http.Post(base(srv) + "/empty", "");
    EXPECT_EQ(sends(), 3);
    c.http.Put(base(srv) + "/data", "x=1");
    EXPECT_EQ(sends(), 3);
    c.http.Get(base(srv) + "/none");
    EXPECT_EQ(sends(), 2);
    ASSERT_TRUE(srv.waitDone(3000));
    const std::string first = srv.received(0);
    EXPECT_EQ(first.substr(first.size() - 23), "\r\nContent-Length: 0\r\n\r\n");
}

TEST(NmhttpRequest, HostBeyondAsciiIsAskedInItsAsciiForm)
{
    // Through a proxy: the request line and the Host line carry the ASCII
    // form; the path keeps its own bytes, escaped.
    ScriptServer proxy({answer("HTTP/1.0 200 OK\r\n\r\n"), answer("HTTP/1.0 200 OK\r\n\r\n")});
    Client c;
    c.http.Proxy = "127.0.0.1";
    c.http.ProxyPort = proxy.port();
    c.http.Get("http://caff\xC3\xA8-1.example.org/caff\xC3\xA8.html");
    c.http.Get("Caff\xC3\xA8.example.org:8080/x");
    ASSERT_TRUE(proxy.waitDone(3000));
    EXPECT_EQ(proxy.received(0), "GET http://xn--caff-1-6ua.example.org/caff%C3%A8.html HTTP/1.0\r\n"
                                 "Proxy-Connection: Keep-Alive\r\nHost: xn--caff-1-6ua.example.org\r\n" +
                                     kAccept + kContentType + "\r\n");
    const std::string second = "GET http://xn--caff-8oa.example.org:8080/x HTTP/1.0\r\n"
                               "Proxy-Connection: Keep-Alive\r\nHost: xn--caff-8oa.example.org\r\n";
    EXPECT_EQ(proxy.received(1).substr(0, second.size()), second);
    EXPECT_EQ(c.http.Host, "xn--caff-8oa.example.org");
    EXPECT_EQ(c.http.Port, 8080);
}
