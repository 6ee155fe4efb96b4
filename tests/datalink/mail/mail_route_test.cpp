// Recipient domains, label matching and the route file.
#include <string>
#include <vector>

#include "datalink/mail/mail.h"
#include "datalink/mail/mail_support.h"

namespace {

TEST(MailRouteDomain, TakesTheTextAfterTheFirstAtUpToBracketOrBlank) {
    struct Case {
        const char* rcpt;
        const char* domain;
    } cases[] = {
        {"RCPT TO:<bob@ship.example.net>\r\n", "ship.example.net"},
        {"RCPT TO:bob@ship.example.net\r\n", "ship.example.net"},
        {"RCPT TO:<bob@ship.net> NOTIFY=NEVER\r\n", "ship.net"},
        {"RCPT TO:<a@b@c.net>", "b@c.net"},
        {"RCPT TO:<bob@ship.net", "ship.net"},
        {"RCPT TO:<@>", ""},
        {"RCPT TO:<postmaster>\r\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(mail_route_domain(c.rcpt), c.domain) << c.rcpt;
}

TEST(MailRouteSplit, LabelsAtEachDotWithinTheLimits) {
    std::vector<std::string_view> labels;
    ASSERT_TRUE(mail_route_split("a.bc..d", &labels));
    EXPECT_EQ(labels, (std::vector<std::string_view>{"a", "bc", "", "d"}));
    ASSERT_TRUE(mail_route_split("single", &labels));
    EXPECT_EQ(labels.size(), 1u);

    std::string label39(39, 'x');
    EXPECT_TRUE(mail_route_split(label39 + ".net", &labels));
    EXPECT_FALSE(mail_route_split(label39 + "x.net", &labels));
    std::string labels25 = "a";
    for (int i = 1; i < 25; ++i) labels25 += ".a";
    EXPECT_TRUE(mail_route_split(labels25, &labels));
    EXPECT_EQ(labels.size(), 25u);
    EXPECT_FALSE(mail_route_split(labels25 + ".a", &labels));
}

TEST(MailRouteMatch, SameLabelCountWithExactOrStarLabels) {
    struct Case {
        const char* domain;
        const char* pattern;
        bool match;
    } cases[] = {
        {"mail.example.net", "*.example.net", true},
        {"example.net", "*.example.net", false},
        {"mail.example.org", "*.example.net", false},
        {"a.b.example.net", "*.example.net", false},
        {"mail.example.net", "*mail.*.net", true},
        {"mail.example.net", "mail.example.net", true},
        // Domains are case-insensitive.
        {"Mail.EXAMPLE.net", "mail.example.net", true},
        {"HF.EXAMPLE", "hf.example", true},
        {"mail.example.net", "*.Example.NET", true},
        {"maim.example.net", "mail.example.net", false},
        {"ship", "ship", true},
        {"ship.net", "ship", false},
        {"ship", "shipyard", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string_view> d, p;
        ASSERT_TRUE(mail_route_split(c.domain, &d));
        ASSERT_TRUE(mail_route_split(c.pattern, &p));
        EXPECT_EQ(mail_route_match(d, p), c.match) << c.domain << " ~ " << c.pattern;
    }
}

using MailRouteFile = MailTest;

TEST_F(MailRouteFile, FirstMatchingRuleInFileOrderGivesTheAddress) {
    write_routes(
        "*.example.net   SHIPONE\n"
        "mail.example.net SHIPTWO\n"
        "base.org BASE  other.org\tOTHER\n");
    EXPECT_EQ(mail_route_lookup("RCPT TO:<bob@mail.example.net>\r\n"), "SHIPONE");
    EXPECT_EQ(mail_route_lookup("RCPT TO:<bob@base.org>\r\n"), "BASE");
    EXPECT_EQ(mail_route_lookup("RCPT TO:<bob@other.org>\r\n"), "OTHER");
    EXPECT_EQ(mail_route_lookup("RCPT TO:<bob@example.net>\r\n"), "");
    EXPECT_EQ(mail_route_lookup("RCPT TO:<bob>\r\n"), "");
}

TEST_F(MailRouteFile, RulesOverTheLimitsNeverMatchAndDoNotShiftThePairs) {
    std::string pattern40(36, 'p');
    pattern40 += ".net";  // 40 characters
    std::string pattern39 = pattern40.substr(1);
    write_routes(pattern40 + " TOOLONGPATTERN\n" +   //
                 "long.net ADDRESSOFSIXTEEN\n" +     // address over 15
                 pattern39 + " FIFTEENCHARSXYZ\n" +  //
                 "long.net LONG\n");
    EXPECT_EQ(mail_route_lookup("RCPT TO:<a@" + pattern40 + ">"), "");
    EXPECT_EQ(mail_route_lookup("RCPT TO:<a@" + pattern39 + ">"), "FIFTEENCHARSXYZ");
    EXPECT_EQ(mail_route_lookup("RCPT TO:<a@long.net>"), "LONG");
}

TEST_F(MailRouteFile, DomainOverThirtyNineCharactersHasNoAddress) {
    std::string domain39 = std::string(35, 'd') + ".net";
    write_routes("*.net STAR\n");
    EXPECT_EQ(mail_route_lookup("RCPT TO:<a@" + domain39 + ">"), "STAR");
    EXPECT_EQ(mail_route_lookup("RCPT TO:<a@d" + domain39 + ">"), "");
}

TEST_F(MailRouteFile, MissingFileOrLoneLastPatternGivesNoAddress) {
    EXPECT_EQ(mail_route_lookup("RCPT TO:<a@ship.net>"), "");
    write_routes("ship.net");
    EXPECT_EQ(mail_route_lookup("RCPT TO:<a@ship.net>"), "");
}

}  // namespace
