// SPDX-License-Identifier: Apache-2.0
// What is said of a server's address before the service gets it.
#include "client/navoctl/AddressCheck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

TEST(AddressCheck, FindsNothingWrongWithAGoodAddress) {
    for (const char* address :
         {"https://kms.example.com", "https://kms.example.com:8443", "kms.example.com",
          "HTTPS://KMS.EXAMPLE.COM", "https://[::1]:4433", "https://127.0.0.1:1"}) {
        EXPECT_THAT(MistakesOf(address), IsEmpty()) << address;
    }
}

TEST(AddressCheck, MissesAHost) {
    for (const char* address : {"", "https://", "https://:4433", "https:///path"}) {
        EXPECT_THAT(MistakesOf(address), testing::Contains(HasSubstr("no host"))) << address;
    }
}

TEST(AddressCheck, TakesNoPortThatIsNoNumber) {
    for (const char* address :
         {"https://kms:port", "https://kms:", "https://kms:0", "https://kms:65536", "https://kms:443x",
          "https://[::1]:x"}) {
        EXPECT_THAT(MistakesOf(address), ElementsAre(HasSubstr("is no number from 1 to 65535"))) << address;
    }
}

TEST(AddressCheck, SaysWhereTheServiceWillAskWhenThereIsAPath) {
    EXPECT_THAT(
        MistakesOf("https://kms/base/"), ElementsAre(HasSubstr("puts /IssueCard.do behind '/base/'")));
    EXPECT_THAT(MistakesOf("https://kms?x=1"), ElementsAre(HasSubstr("'?x=1'")));
}

TEST(AddressCheck, WarnsOfOtherSchemesThanHttps) {
    EXPECT_THAT(MistakesOf("http://kms"), ElementsAre(HasSubstr("in the clear")));
    EXPECT_THAT(MistakesOf("ftp://kms"), ElementsAre(HasSubstr("'ftp' is none that the service speaks")));
}

TEST(AddressCheck, WarnsOfBlanksAndNames) {
    EXPECT_THAT(MistakesOf("https://kms example"), ElementsAre(HasSubstr("blank")));
    EXPECT_THAT(MistakesOf("https://me:secret@kms"), ElementsAre(HasSubstr("before '@'")));
}

TEST(AddressCheck, TakesAnAddressApart) {
    const ServerAddress parts = TakeApart("https://[fe80::1]:4433/x");
    EXPECT_EQ(parts.scheme, "https");
    EXPECT_EQ(parts.host, "fe80::1");
    EXPECT_EQ(parts.port, "4433");
    EXPECT_EQ(parts.path, "/x");
}
