#include "KrzSceneTestSupport.h"

#include "scene/deformation/KrzNotificationLog.h"

#include <string>

using namespace krzsdk;

using NotificationLogTest = krztest::SceneTest;

TEST_F(NotificationLogTest, EntriesOncePerIdDetailsOncePerText)
{
    KrzNotificationLog* log = KrzNotificationLog::Create(manager);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(KrzNotificationLog::Create(manager), log);
    EXPECT_FALSE(log->AddDetail(3, "no entry yet"));

    EXPECT_TRUE(log->AddEntry(3, "Title", "Description", 1));
    EXPECT_TRUE(log->AddEntry(3, "Second title", "ignored", 5));
    EXPECT_TRUE(log->AddEntry(9, "Nine", nullptr, 0));
    EXPECT_EQ(log->GetEntryCount(), 2);
    EXPECT_STREQ(log->GetEntryTitle(3), "Title");
    EXPECT_STREQ(log->GetEntryDescription(3), "Description");
    EXPECT_EQ(log->GetEntryLevel(3), 1);
    EXPECT_STREQ(log->GetEntryDescription(9), "");
    EXPECT_EQ(log->GetEntryTitle(4), nullptr);
    EXPECT_EQ(log->GetEntryLevel(4), -1);

    EXPECT_TRUE(log->AddDetail(3, "b"));
    EXPECT_TRUE(log->AddDetail(3, "a"));
    EXPECT_TRUE(log->AddDetail(3, "b"));
    EXPECT_TRUE(log->AddDetail(9, "b"));
    ASSERT_EQ(log->GetDetailCount(3), 2);
    EXPECT_STREQ(log->GetDetail(3, 0), "b");
    EXPECT_STREQ(log->GetDetail(3, 1), "a");
    EXPECT_EQ(log->GetDetail(3, 2), nullptr);
    EXPECT_EQ(log->GetDetail(3, -1), nullptr);
    EXPECT_EQ(log->GetDetailCount(9), 1);
}

TEST_F(NotificationLogTest, ManyDistinctDetailsStayInOrder)
{
    KrzNotificationLog* log = KrzNotificationLog::Create(manager);
    ASSERT_TRUE(log->AddEntry(1, "t", "d", 0));
    for (int i = 0; i < 2000; ++i) log->AddDetail(1, std::to_string(i % 1000).c_str());
    ASSERT_EQ(log->GetDetailCount(1), 1000);
    EXPECT_STREQ(log->GetDetail(1, 999), "999");
}
