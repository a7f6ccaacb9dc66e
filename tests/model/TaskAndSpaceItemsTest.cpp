/*
 * Covers small records and one XML reader. The task and user-space records are checked for the
 * values they hold right after construction, and the task also for its updates. The app list
 * reader takes its document in the constructor and fills appList when parse() is called. The list
 * stays unset until an app has been read, so callers must test it before using it.
 */
#include "model/VMPhotoItem.h"
#include "model/VMPhotoMessagesItem.h"
#include "model/VMPhtotDynamicsItem.h"
#include "model/VMRecommentAppListParseItem.h"
#include "model/VMTaskItem.h"

#include <gtest/gtest.h>

namespace {

TEST(VMTaskItem, NamedInitializerSetsEveryFieldAndUpdatesMarkTheTask)
{
    VMTaskItem task(2, "绑定手机", 50, 7, 0, 0);
    EXPECT_EQ(task.taskId, 2);
    EXPECT_EQ(task.taskName, "绑定手机");
    EXPECT_EQ(task.taskMoney, 50);
    EXPECT_EQ(task.taskPageId, 7);
    EXPECT_FALSE(task.isFinished());
    // Finishing and awarding are separate steps: isFinished() follows the first, while taskAward
    // records the second.
    task.updateTaskFinish(1);
    task.updateTaskAward(1);
    EXPECT_TRUE(task.isFinished());
    EXPECT_EQ(task.taskAward, 1);

    VMTaskItem blank;
    EXPECT_EQ(blank.taskId, 0);
    EXPECT_EQ(blank.taskName, "");
}

TEST(UserSpaceItems, StartEmpty)
{
    VMPhtotDynamicsItem post;
    EXPECT_EQ(post.dinamic_type, 0);
    EXPECT_TRUE(post.dinamic_content.empty());
    // Space is set aside in advance while the content is still empty. The check is a lower bound
    // because the library may reserve more than was asked for.
    EXPECT_GE(post.dinamic_content.capacity(), 10u);
    EXPECT_EQ(post.dinamic_cnum, "");
    EXPECT_FALSE(post.ispraised);

    VMPhotoItem photo;
    EXPECT_EQ(photo.photo_id, "");
    EXPECT_EQ(photo.photo_pnum, "");
    EXPECT_FALSE(photo.ispraised);
    EXPECT_EQ(photo.loginSource, 13);  // the user item's own defaults ran first

    VMPhotoMessagesItem message;
    EXPECT_EQ(message.message_id, "");
    EXPECT_EQ(message.publish_dt, "");
}

TEST(VMRecommentAppItem, AttributesGiveIdAndSortIndexAndTextsStayUnset)
{
    // The id needs more than 32 bits. Reading " 3x" skips the blank and stops at the x, giving 3,
    // and the unknown attribute is ignored.
    VMRecommentAppItem app({{"id", "9000000001"}, {"asc", " 3x"}, {"other", "1"}});
    EXPECT_EQ(app.ID, 9000000001LL);
    EXPECT_EQ(app.ascIndex, 3);
    EXPECT_FALSE(app.name);
    EXPECT_EQ(app.description(),
              "VMRecommentAppItem:/nID-9000000001/nascIndex-3\nname-(null)/npicUrl-(null)/ndownUrl-(null)/nintro-(null)");
    VMRecommentAppItem bare(std::map<std::string, std::string>{});
    // Without an id attribute the number falls back to 0.
    EXPECT_EQ(bare.ID, 0);
}

TEST(VMRecommentAppListParseItem, AppsAreReadInDocumentOrder)
{
    VMRecommentAppListParseItem list(R"(<?xml version="1.0" encoding="UTF-8"?>
<apps>
  <note>not an app</note>
  <app id="11" asc="2">
    <app_name>K歌 &amp; Live</app_name>
    <pic_url><![CDATA[http://img/a.png?x=1&y=2]]></pic_url>
    <down_url>http://dl/a</down_url>
    <intro>first line
second line</intro>
    <unknown>ignored</unknown>
  </app>
  <app id="12" asc="1"><app_name>Two</app_name></app>
</apps>)");
    list.parse();
    ASSERT_TRUE(list.appList);
    ASSERT_EQ(list.appList->size(), 2u);
    // The app with asc 2 stays ahead of the one with asc 1: the reader keeps document order and
    // leaves sorting by ascIndex to the caller.
    const auto& first = *(*list.appList)[0];
    EXPECT_EQ(first.ID, 11);
    EXPECT_EQ(first.ascIndex, 2);
    // The entity is decoded to a plain &, while the CDATA address below comes through as written.
    // The line break inside the intro is kept too.
    EXPECT_EQ(first.name.value_or("?"), "K歌 & Live");
    EXPECT_EQ(first.picUrl.value_or("?"), "http://img/a.png?x=1&y=2");
    EXPECT_EQ(first.downUrl.value_or("?"), "http://dl/a");
    EXPECT_EQ(first.introducion.value_or("?"), "first line\nsecond line");
    const auto& second = *(*list.appList)[1];
    EXPECT_EQ(second.ID, 12);
    EXPECT_EQ(second.name.value_or("?"), "Two");
    EXPECT_FALSE(second.picUrl);
    // The item being filled is let go once its app has been closed.
    EXPECT_FALSE(list.recommentAppItem);
}

TEST(VMRecommentAppListParseItem, ListWithoutAppsStaysUnset)
{
    // Texts outside an app element have no item to belong to, so they are dropped and don't create
    // one.
    VMRecommentAppListParseItem none("<apps><app_name>orphan</app_name><intro>x</intro></apps>");
    none.parse();
    EXPECT_FALSE(none.appList);

    VMRecommentAppListParseItem empty("");
    empty.parse();
    EXPECT_FALSE(empty.appList);
}

TEST(VMRecommentAppListParseItem, BrokenDocumentKeepsTheAppsReadBeforeTheError)
{
    // The text breaks off inside a closing tag of the second app. An app joins the list when its
    // own element ends, so app 2 is left out, though its name had already begun.
    VMRecommentAppListParseItem broken("<apps><app id=\"1\"><app_name>A</app_name></app><app id=\"2\"><app_name>B</ap");
    broken.parse();
    ASSERT_TRUE(broken.appList);
    ASSERT_EQ(broken.appList->size(), 1u);
    EXPECT_EQ((*broken.appList)[0]->name.value_or("?"), "A");
}

TEST(VMRecommentAppListParseItem, ParsingTwiceReadsTheAppsAgain)
{
    VMRecommentAppListParseItem list("<apps><app id=\"5\"><app_name>Once</app_name></app></apps>");
    list.parse();
    list.parse();
    ASSERT_TRUE(list.appList);
    // Each parse() appends to the existing list, 1 + 1 = 2 here. Use a new object where a fresh
    // list is wanted.
    EXPECT_EQ(list.appList->size(), 2u);
}

} // namespace
