// The CD database client against a loopback server: request texts, reply reading, the reply
// parsers, the hello and the disc identifier.

#include "encoder/freedb/cddb_client.h"

#include <gtest/gtest.h>

#include <string>

#include "encoder/freedb/loopback_server.h"
#include "platform/clock/clock.h"

namespace orvane::freedb {
namespace {

using test::HttpReply;
using test::LoopbackReply;
using test::LoopbackServer;

// A client with fixed user and host names for the hello.
class TestClient : public CFreeDBClient {
public:
    std::string user = "jo";
    std::string host = "box";

protected:
    std::string SystemUserName() override { return user; }
    std::string SystemHostName() override { return host; }
};

FreeDBSite Local(const LoopbackServer& server) {
    FreeDBSite site;
    site.host = "127.0.0.1";
    site.port = server.Port();
    return site;
}

const char* const kEntry =
    "210 rock 0a0b0c0d CD database entry follows (until terminating `.')\r\n"
    "# xmcd\r\n#\r\n# Track frame offsets:\r\n#\t150\r\n#\t20000\r\n#\r\n"
    "# Disc length: 600 seconds\r\n#\r\n# Revision: 2\r\n"
    "# Submitted via: Plimo 3.00\r\n#\r\n"
    "DISCID=0a0b0c0d\r\nDTITLE=Band / Record\r\nDYEAR=1999\r\nDGENRE=Rock\r\n"
    "TTITLE0=One\r\nTTITLE1=Two\r\nEXTD=\r\nEXTT0=\r\nEXTT1=\r\nPLAYORDER=\r\n.\r\n";

TEST(DiscIdTest, StandardIdFromFramePositions) {
    // Track starts at 2, 302 and 602 seconds (with the lead-in): digit sums 2, 5 and 8.
    DiscLayout disc;
    disc.offsets = {150, 302 * 75, 602 * 75};
    disc.leadOut = 900 * 75 + 30;
    EXPECT_EQ(ComputeDiscId(disc), (15u << 24) | (898u << 8) | 3u);
    // A first track that starts late: its start is taken off the length.
    disc.offsets = {33 * 75 + 12, 250 * 75};
    disc.leadOut = 400 * 75 + 74;
    EXPECT_EQ(ComputeDiscId(disc), ((6u + 7u) << 24) | ((400u - 33u) << 8) | 2u);
    // n wraps at 255.
    disc.offsets.assign(99, 99999 * 75);  // digit sum 45 each: 4455 % 255 = 120
    disc.leadOut = 100000 * 75;
    EXPECT_EQ(ComputeDiscId(disc) >> 24, 4455u % 255u);
    EXPECT_EQ(ComputeDiscId(DiscLayout{}), 0u);
    // Table-of-contents addresses get the 150-frame lead-in.
    DiscLayout fromToc = DiscLayout::FromLbas({0, 2550}, 11625);
    EXPECT_EQ(fromToc.offsets, (std::vector<std::uint32_t>{150, 2700}));
    EXPECT_EQ(fromToc.Seconds(), 157u);
}

TEST(HelloTest, WordsFromTheSystemOrTheEmailAddress) {
    TestClient c;
    c.user = "john.doe smith";
    c.host = "my-box.local";
    EXPECT_EQ(c.BuildHello(), "hello=john_doe_smith+my_box_local+OrvaneEncoder+3.00&proto=6");
    c.user.clear();
    c.host.clear();
    EXPECT_EQ(c.BuildHello(), "hello=Unknown+Unknown+OrvaneEncoder+3.00&proto=6");
    c.SetEmail("jane.doe+cd@mail.example.org");
    c.SetClient("My Ripper", "1.0b", 4);
    EXPECT_EQ(c.BuildHello(), "hello=jane.doe%2Bcd+mail.example.org+My_Ripper+1.0b&proto=4");
}

TEST(RequestTest, DirectAndThroughAProxy) {
    TestClient c;
    FreeDBSite site;
    site.host = "cddb.example.org";
    const std::string hello = "hello=jo+box+OrvaneEncoder+3.00&proto=6";
    EXPECT_EQ(c.BuildRequest(site, "cmd=sites"), "GET /~cddb/cddb.cgi?cmd=sites&" + hello +
                                                     " HTTP/1.0\r\nHost: cddb.example.org\r\n\r\n");
    c.SetProxy("proxy.lan", 3128, "", "");
    EXPECT_EQ(c.BuildRequest(site, "cmd=sites"),
              "GET http://cddb.example.org/~cddb/cddb.cgi?cmd=sites&" + hello +
                  " HTTP/1.0\r\nHost: cddb.example.org\r\n\r\n");
    c.SetProxy("proxy.lan", 3128, "Aladdin", "open sesame");
    site.port = 8880;
    EXPECT_EQ(c.BuildRequest(site, "cmd=sites"),
              "GET http://cddb.example.org:8880/~cddb/cddb.cgi?cmd=sites&" + hello +
                  " HTTP/1.0\r\nProxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
                  "Host: cddb.example.org:8880\r\n\r\n");
    EXPECT_EQ(Base64(""), "");
    EXPECT_EQ(Base64("a"), "YQ==");
    EXPECT_EQ(Base64("ab"), "YWI=");
    EXPECT_EQ(Base64(std::string(60, 'x')).find('\n'), std::string::npos);
}

TEST(ClientTest, QueryGoesToTheProxyWithTheAbsoluteAddress) {
    LoopbackServer proxy([](const std::string& request) {
        // The site's name never resolves: only a request through the proxy can answer.
        if (request.rfind("GET http://cddb.invalid/~cddb/cddb.cgi?cmd=cddb+query+", 0) != 0 ||
            request.find("\r\nHost: cddb.invalid\r\n\r\n") == std::string::npos) {
            return HttpReply("500 Bad proxy request\r\n");
        }
        return HttpReply("200 rock 0a0b0c0d Band / Record\r\n");
    });
    TestClient c;
    c.SetProxy("127.0.0.1", proxy.Port(), "", "");
    FreeDBSite site;
    site.host = "cddb.invalid";
    DiscLayout disc{{150, 20000}, 600 * 75 + 10};
    std::vector<FreeDBMatch> matches;
    ASSERT_TRUE(c.QueryDisc(site, 0x0a0b0c0d, disc, matches)) << c.LastError();
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(test::CommandOf(proxy.Requests()[0]), "cddb+query+0a0b0c0d+2+150+20000+600");
    // An empty proxy host connects directly.
    LoopbackServer direct([](const std::string&) { return HttpReply("202 No match\r\n"); });
    c.SetProxy("", 3128, "", "");
    EXPECT_FALSE(c.QueryDisc(Local(direct), 1, disc, matches));
    EXPECT_EQ(c.LastError(), 0);
    ASSERT_EQ(direct.RequestCount(), 1u);
    EXPECT_EQ(direct.Requests()[0].rfind("GET /~cddb/cddb.cgi?cmd=cddb+query+00000001+", 0), 0u);
}

TEST(ClientTest, OneLineRepliesEndTheReadAtOnce) {
    // The server keeps the connection open: only the reply's own end can finish the read
    // before the time-out, which would turn the answer into a failure.
    LoopbackServer server([](const std::string& request) {
        if (test::CommandOf(request).find("query") != std::string::npos) {
            return LoopbackReply{
                {"HTTP/1.0 200 OK\r\n\r\n200 rock 0a0b0c0d Ba", "nd / Record\r\n"}, 30, true};
        }
        return HttpReply("401 rock 0a0b0c0d No such CD entry in database.\r\n", true);
    });
    TestClient c;
    c.SetTimeout(60000);
    std::vector<FreeDBMatch> matches;
    ASSERT_TRUE(c.QueryDisc(Local(server), 0x0a0b0c0d, DiscLayout{{150}, 7500}, matches));
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].artist, "Band");  // the line arrived in two pieces and is whole
    EXPECT_EQ(matches[0].title, "Record");
    FreeDBDiscInfo info;
    EXPECT_FALSE(c.ReadDisc(Local(server), 0x0a0b0c0d, "rock", info));
    EXPECT_EQ(c.RefusalLine(), "401 rock 0a0b0c0d No such CD entry in database.");
}

TEST(ClientTest, ListWithoutTerminatorTimesOutOnVirtualTime) {
    clock::VirtualClock vclock(true);
    clock::Install(&vclock);
    LoopbackServer server([](const std::string&) {
        return HttpReply(
            "210 OK, site information follows\r\nhost http 80 /x N000.00 E000.00 d\r\n", true);
    });
    TestClient c;
    std::vector<FreeDBSite> sites;
    EXPECT_FALSE(c.QuerySites(Local(server), sites));
    EXPECT_EQ(c.LastError(), kWsaEprotonosupport);
    EXPECT_EQ(c.ReaderError(), kWsaEtimedout);
    clock::Install(nullptr);
}

// A server that keeps sending a little (endless header lines, a byte now and then) never
// lets the silence time-out fire; the exchange as a whole still ends at its limit, measured
// here on virtual time that moves on with every empty wait.
TEST(ClientTest, ATricklingServerIsLeftAtTheExchangeLimit) {
    clock::VirtualClock vclock(true);
    clock::Install(&vclock);
    LoopbackServer server([](const std::string&) {
        LoopbackReply reply{{"HTTP/1.0 200 OK\r\n"}, 5, false};
        for (int i = 0; i < 300; ++i)
            reply.pieces.push_back("X-Pad: " + std::to_string(i) + "\r\n");
        return reply;
    });
    TestClient c;
    c.SetTimeout(0x7fffffff);  // silence alone would never end it
    const std::uint64_t start = vclock.NowMs();
    std::vector<FreeDBSite> sites;
    EXPECT_FALSE(c.QuerySites(Local(server), sites));
    const std::uint64_t spent = vclock.NowMs() - start;
    EXPECT_EQ(c.LastError(), kWsaEprotonosupport);
    EXPECT_EQ(c.ReaderError(), kWsaEtimedout);
    EXPECT_GE(spent, kExchangeLimitMs);
    EXPECT_LT(spent, kExchangeLimitMs + 1000u);

    c.SetExchangeLimit(2000);
    EXPECT_FALSE(c.QuerySites(Local(server), sites));
    EXPECT_EQ(c.ReaderError(), kWsaEtimedout);

    // A fetch is bound by its time-out in all.
    c.SetTimeout(3000);
    std::string reply;
    const std::uint64_t fetchStart = vclock.NowMs();
    EXPECT_FALSE(c.Fetch(Local(server), "/x", 1 << 20, reply));
    EXPECT_EQ(c.LastError(), kWsaEtimedout);
    EXPECT_LT(vclock.NowMs() - fetchStart, 4000u);
    clock::Install(nullptr);
}

TEST(ClientTest, ClosedConnectionEndsTheReadAtOnce) {
    LoopbackServer server([](const std::string&) {
        return HttpReply(
            "210 OK, site information follows\r\nhost http 80 /x N000.00 E000.00 d\r\n");
    });
    TestClient c;
    c.SetTimeout(60000);
    std::vector<FreeDBSite> sites;
    EXPECT_FALSE(c.QuerySites(Local(server), sites));
    EXPECT_EQ(c.LastError(), kWsaEprotonosupport);
    EXPECT_EQ(c.ReaderError(), kWsaEconnreset);  // not a time-out
    EXPECT_NE(c.LastReply().find("host http 80"), std::string::npos);
}

TEST(ClientTest, ListsWithLfLineEndsAreComplete) {
    // The connection stays open after each reply: only its closing "." line can end the read
    // before the time-out.
    LoopbackServer server([](const std::string& request) {
        const std::string command = test::CommandOf(request);
        if (command == "sites") {
            return LoopbackReply{{"HTTP/1.0 200 OK\n\n210 OK, site information follows\n"
                                  "a.example.org http 80 /cgi N052.31 E013.24 Berlin\n"
                                  "b.example.org http 8080 /cgi S033.52 E151.12 Sydney\n.\n"},
                                 0,
                                 true};
        }
        if (command.find("query") != std::string::npos) {
            // The line end of the "." line arrives on its own, CR first.
            return LoopbackReply{{"HTTP/1.0 200 OK\r\n\r\n211 close matches\nrock 00000001 A / B\n"
                                  "misc 00000002 C / D\n.",
                                  "\r", "\n"},
                                 20,
                                 true};
        }
        std::string entry = kEntry;
        for (std::size_t at; (at = entry.find("\r\n")) != std::string::npos;)
            entry.erase(at, 1);
        return HttpReply(entry, true);
    });
    TestClient c;
    c.SetTimeout(30000);
    std::vector<FreeDBSite> sites;
    ASSERT_TRUE(c.QuerySites(Local(server), sites)) << c.LastError() << " " << c.ReaderError();
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[1].port, 8080);
    EXPECT_EQ(sites[1].description, "Sydney");
    std::vector<FreeDBMatch> matches;
    ASSERT_TRUE(c.QueryDisc(Local(server), 1, DiscLayout{{150}, 7500}, matches));
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[1].title, "D");  // no line end or "." left on the last row
    FreeDBDiscInfo info;
    ASSERT_TRUE(c.ReadDisc(Local(server), 0x0a0b0c0d, "rock", info));
    EXPECT_EQ(info.trackTitles, (std::vector<std::string>{"One", "Two"}));
    EXPECT_TRUE(info.playOrder.empty());
}

TEST(ClientTest, AClosedListEndsAtItsDotLineOnly) {
    std::string body;
    LoopbackServer server([&](const std::string&) { return HttpReply(body); });
    TestClient c;
    c.SetTimeout(30000);
    std::vector<FreeDBSite> sites;
    // A server that closes after the "." without its line end sent a whole list.
    body = "210 OK\nh.example.org http 80 /cgi N052.31 E013.24 Berlin\n.";
    ASSERT_TRUE(c.QuerySites(Local(server), sites));
    EXPECT_EQ(sites.size(), 1u);
    // A row that only starts with "." is no end.
    body = "210 OK\nh.example.org http 80 /cgi N052.31 E013.24 Berlin\n.x\n";
    EXPECT_FALSE(c.QuerySites(Local(server), sites));
    EXPECT_EQ(c.ReaderError(), kWsaEconnreset);
}

TEST(ClientTest, LongRepliesAreReadWholeAndHugeOnesRefused) {
    std::string body = "210 OK, site information follows\r\n";
    for (int i = 0; i < 1500; ++i) {
        body += "s" + std::to_string(i) + ".example.org http 80 /~cddb/cddb.cgi N037.47 W122.25 " +
                "Site number " + std::to_string(i) + "\r\n";
    }
    body += ".\r\n";
    LoopbackServer server([&](const std::string& request) {
        if (request.find("proto=5") != std::string::npos) {
            // Five MiB of list without an end.
            std::vector<std::string> pieces{"HTTP/1.0 200 OK\r\n\r\n210 OK\r\n"};
            for (int i = 0; i < 80; ++i)
                pieces.push_back(std::string(65536, 'x'));
            return LoopbackReply{pieces, 0, true};
        }
        // In pieces of 1000 bytes, so that the reader sees the text grow.
        std::string whole = "HTTP/1.0 200 OK\r\n\r\n" + body;
        LoopbackReply r;
        for (std::size_t at = 0; at < whole.size(); at += 1000)
            r.pieces.push_back(whole.substr(at, 1000));
        return r;
    });
    TestClient c;
    std::vector<FreeDBSite> sites;
    ASSERT_TRUE(c.QuerySites(Local(server), sites));
    ASSERT_EQ(sites.size(), kMaxListRows);  // capped
    EXPECT_EQ(sites[999].host, "s999.example.org");
    EXPECT_EQ(sites[999].description, "Site number 999");
    EXPECT_EQ(sites[0].latitude, 37 * 60 + 47);
    EXPECT_EQ(sites[0].east, 0);
    c.SetClient("OrvaneEncoder", "3.00", 5);
    EXPECT_FALSE(c.QuerySites(Local(server), sites));
    EXPECT_EQ(c.ReaderError(), kWsaEnobufs);
}

TEST(ClientTest, RefusalKeepsTheServersLine) {
    LoopbackServer server([](const std::string& request) {
        // Today's service: an unregistered hello gets a one-line refusal.
        if (request.find("hello=jane+example.org+") == std::string::npos) {
            return HttpReply("500 Unknown developer email\r\n");
        }
        return HttpReply(
            "210 OK\r\nsite.example.org HTTP 8880 /cgi N052.31 E013.24 Berlin\r\n.\r\n");
    });
    TestClient c;
    std::vector<FreeDBSite> sites;
    EXPECT_FALSE(c.QuerySites(Local(server), sites));
    EXPECT_EQ(c.LastError(), kWsaEprotonosupport);
    EXPECT_EQ(c.RefusalLine(), "500 Unknown developer email");
    c.SetEmail("jane@example.org");
    ASSERT_TRUE(c.QuerySites(Local(server), sites));
    EXPECT_TRUE(c.RefusalLine().empty());
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0].port, 8880);
    EXPECT_EQ(sites[0].cgiPath, "/cgi");
}

TEST(ClientTest, AProxysOwnRefusalIsReported) {
    LoopbackServer proxy([](const std::string&) {
        return LoopbackReply{
            {"HTTP/1.0 407 Proxy Authentication Required\r\n\r\n<html>Log "
             "in</html>\r\n"}};
    });
    TestClient c;
    c.SetProxy("127.0.0.1", proxy.Port(), "", "");
    FreeDBSite site;
    site.host = "cddb.invalid";
    std::vector<FreeDBSite> sites;
    EXPECT_FALSE(c.QuerySites(site, sites));
    EXPECT_EQ(c.LastError(), kWsaEprotonosupport);
    EXPECT_EQ(c.RefusalLine(), "HTTP/1.0 407 Proxy Authentication Required");
}

TEST(ClientTest, ConnectionFailuresKeepTheSocketsError) {
    TestClient c;
    FreeDBSite site;
    site.host = "no-such-host.invalid";
    std::vector<FreeDBSite> sites;
    EXPECT_FALSE(c.QuerySites(site, sites));
    EXPECT_EQ(c.LastError(), kWsaEinval);
    // A host text that would break the request line is never sent.
    site.host = "evil.example\r\nX: y";
    EXPECT_FALSE(c.QuerySites(site, sites));
    EXPECT_EQ(c.LastError(), kWsaEinval);
    int port;
    {
        LoopbackServer gone([](const std::string&) { return HttpReply(""); });
        port = gone.Port();
    }
    site.host = "127.0.0.1";
    site.port = port;
    EXPECT_FALSE(c.QuerySites(site, sites));
    EXPECT_EQ(c.LastError(), kWsaEconnrefused);
}

TEST(ClientTest, CancelEndsAWait) {
    LoopbackServer server([](const std::string&) { return LoopbackReply{{}, 0, true}; });
    TestClient c;
    c.SetTimeout(60000);
    int calls = 0;
    c.SetIdle([&] { return ++calls > 3; });
    std::vector<FreeDBSite> sites;
    EXPECT_FALSE(c.QuerySites(Local(server), sites));
    EXPECT_EQ(c.LastError(), kWsaEintr);
}

TEST(ReplyParsersTest, SiteLines) {
    FreeDBSite s;
    EXPECT_TRUE(
        ParseSiteLine("a.org HTTP 80 /~cddb/cddb.cgi S033.52 E151.13 Sydney, Australia", s));
    EXPECT_EQ(s.north, 0);
    EXPECT_EQ(s.longitude, 151 * 60 + 13);
    EXPECT_EQ(s.description, "Sydney, Australia");
    EXPECT_FALSE(ParseSiteLine("a.org cddbp 888 - N037.47 W122.25 Other protocol", s));
    EXPECT_FALSE(ParseSiteLine("a.org http 80 /cgi N37.47 W122.25 Two-digit degrees", s));
    EXPECT_FALSE(ParseSiteLine("a.org http 80 /cgi N037.47 W122.25 ", s));
    EXPECT_FALSE(ParseSiteLine("a.org http 80 /cgi N037.47", s));
    EXPECT_FALSE(ParseSiteLine("a/b\x01.org http 80 /cgi N037.47 W122.25 Bad host", s));
}

TEST(ReplyParsersTest, MatchLines) {
    FreeDBMatch m;
    ASSERT_TRUE(ParseMatchLine("rock 0a0b0c0d   Some Band  /  An Album  \r\nrest", m));
    EXPECT_EQ(m.category, "rock");
    EXPECT_EQ(m.discId, 0x0a0b0c0du);
    EXPECT_EQ(m.artist, "Some Band");
    EXPECT_EQ(m.title, "An Album");
    ASSERT_TRUE(ParseMatchLine("misc 12345678 Only a title ", m));
    EXPECT_EQ(m.artist, "");
    EXPECT_EQ(m.title, "Only a title ");
    EXPECT_FALSE(ParseMatchLine("misc 12345678", m));
    EXPECT_FALSE(ParseMatchLine("misc zz Title", m));
    // Latin-1 text becomes UTF-8; a printf directive in a title is only text.
    ASSERT_TRUE(ParseMatchLine("jazz 00000001 Bj\xf6rk / %s%n %x", m));
    EXPECT_EQ(m.artist, "Bj\xc3\xb6rk");
    EXPECT_EQ(m.title, "%s%n %x");
}

TEST(ClientTest, QueryCodes) {
    std::string reply;
    LoopbackServer server([&](const std::string&) { return HttpReply(reply); });
    TestClient c;
    std::vector<FreeDBMatch> m;
    const DiscLayout disc{{150}, 7500};
    reply = "211 close matches found\r\nrock 00000001 A / B\r\nmisc 00000002 C\r\n.\r\n";
    ASSERT_TRUE(c.QueryDisc(Local(server), 1, disc, m));
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1].title, "C");
    reply = "210 exact\r\n";
    std::string rows;
    for (int i = 0; i < 1200; ++i)
        reply += "rock " + std::to_string(10000000 + i) + " Artist / Title\r\n";
    reply += ".\r\n";
    ASSERT_TRUE(c.QueryDisc(Local(server), 1, disc, m));
    EXPECT_EQ(m.size(), kMaxListRows);
    reply = "200 \r\n";
    EXPECT_FALSE(c.QueryDisc(Local(server), 1, disc, m));
    EXPECT_EQ(c.LastError(), kWsaEprotonosupport);
    reply = "403 Database entry is corrupt\r\n";
    EXPECT_FALSE(c.QueryDisc(Local(server), 1, disc, m));
    EXPECT_EQ(c.LastError(), kWsaEprotonosupport);
    EXPECT_EQ(c.RefusalLine(), "403 Database entry is corrupt");
}

TEST(ClientTest, ReadParsesTheEntryAndKeepsTheAskedId) {
    LoopbackServer server([](const std::string&) { return HttpReply(kEntry); });
    TestClient c;
    FreeDBDiscInfo info;
    ASSERT_TRUE(c.ReadDisc(Local(server), 0x0000abcd, "rock", info));
    EXPECT_EQ(info.discId, 0x0000abcdu);
    EXPECT_EQ(info.artist, "Band");
    EXPECT_EQ(info.trackTitles, (std::vector<std::string>{"One", "Two"}));
    EXPECT_TRUE(c.LastReply().empty());
    EXPECT_EQ(test::CommandOf(server.Requests()[0]), "cddb+read+rock+0000abcd");
    // A category from the network cannot add words or lines to the request.
    EXPECT_TRUE(c.ReadDisc(Local(server), 1, "rock&cmd=x\r\n", info));
    EXPECT_EQ(test::CommandOf(server.Requests()[1]), "cddb+read+rock%26cmd%3Dx%0D%0A+00000001");
}

}  // namespace
}  // namespace orvane::freedb
