// The UI element recorder: roles, clipping, pieces merged, the hide mask,
// and the linked tree with its groups, plates, reading order and path keys.
#include "ui/ui_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct recording {
    velk_ui_element el[64]{};
    int count = 0;
    explicit recording(int capacity = 64)
    {
        velk_ui_set_clip(0, 0);
        velk_ui_set_clip_x(0, 0);
        velk_ui_record(el, capacity, &count);
    }
    ~recording() { velk_ui_record(nullptr, 0, nullptr); }
    std::string key(int id) const
    {
        char buf[200];
        velk_ui_key(el, id, buf, sizeof buf);
        return buf;
    }
};

} // namespace

TEST(UiRecord, ListRowNestsTextAndTargetInItsPlate)
{
    recording r;
    velk_ui_set_role(nullptr, "Volume", VELK_UI_CENTRED, 0x41);
    EXPECT_STREQ(r.el[0].role, ""); // nothing recorded yet
    velk_ui_plate(nullptr, 3, 10, 100, 300, 120, 0, 0x11);
    velk_ui_add(VELK_UI_TEXT, nullptr, 3, 20, 104, 80, 116, 1, 2, "Volume");
    velk_ui_add(VELK_UI_TARGET, "hit.list", -1, 10, 100, 300, 120, 4, 3, nullptr);
    velk_ui_set_role("title", nullptr, 0, 0);
    velk_ui_add(VELK_UI_TEXT, nullptr, -1, 10, 10, 100, 30, 0, 0, "Options");
    ASSERT_EQ(r.count, 4);
    EXPECT_STREQ(r.el[0].role, "row.Volume");
    EXPECT_EQ(r.el[0].flags, VELK_UI_CENTRED); // a plate takes the role's flags...
    EXPECT_EQ(r.el[0].size, 0x41);             // ...and its size byte
    EXPECT_EQ(r.el[1].size, 0x12);
    EXPECT_STREQ(r.el[1].text, "Volume");
    EXPECT_EQ(r.el[1].value, 1);
    EXPECT_EQ(r.el[1].aux, 2);

    int root = velk_ui_link(r.el, &r.count, 64);
    ASSERT_EQ(root, 4);
    ASSERT_EQ(r.count, 7); // page, list, row3
    EXPECT_EQ(r.el[root].kind, VELK_UI_GROUP);
    EXPECT_STREQ(r.el[root].role, "page");
    EXPECT_EQ(r.key(root), "page");
    EXPECT_EQ(r.key(1), "list/row3/plate:row.Volume/text:row.Volume");
    EXPECT_EQ(r.key(2), "list/row3/plate:row.Volume/target:hit.list");
    EXPECT_EQ(r.key(0), "list/row3/plate:row.Volume");
    EXPECT_EQ(r.key(3), "text:title");
    int row3 = r.el[0].parent;
    EXPECT_EQ(r.el[row3].index, 3);
    EXPECT_EQ(r.el[r.el[row3].parent].parent, root);
    // Group boxes cover their members; the page covers everything.
    EXPECT_EQ(r.el[root].x0, 10);
    EXPECT_EQ(r.el[root].y0, 10);
    EXPECT_EQ(r.el[root].x1, 300);
    EXPECT_EQ(r.el[root].y1, 120);
    // The page's children in reading order: the title above the list.
    EXPECT_EQ(r.el[root].first_child, 3);
    EXPECT_EQ(r.el[3].next_sibling, r.el[row3].parent);
}

TEST(UiRecord, SiblingsOfOneRoleNumberedInReadingOrder)
{
    recording r;
    velk_ui_plate("panel", -1, 0, 0, 200, 100, 0, 0);
    velk_ui_add(VELK_UI_TEXT, "heading", -1, 110, 11, 150, 19, 0, 0, "Right");
    velk_ui_add(VELK_UI_TEXT, "heading", -1, 10, 10, 50, 20, 0, 0, "Left");
    // A second line: its centre lies below the first line's bottom.
    velk_ui_add(VELK_UI_TEXT, "body", -1, 5, 40, 60, 50, 0, 0, "Below");
    velk_ui_add(VELK_UI_ICON, "tabs.tab", -1, 300, 0, 316, 16, 0, 0, nullptr);
    int root = velk_ui_link(r.el, &r.count, 64);
    ASSERT_GE(root, 0);
    EXPECT_EQ(r.key(2), "plate:panel/text:heading[0]");
    EXPECT_EQ(r.key(1), "plate:panel/text:heading[1]");
    EXPECT_EQ(r.key(3), "plate:panel/text:body");
    EXPECT_EQ(r.key(4), "tabs/icon:tabs.tab");
    EXPECT_EQ(r.el[0].first_child, 2);
    EXPECT_EQ(r.el[2].next_sibling, 1);
    EXPECT_EQ(r.el[1].next_sibling, 3);
    EXPECT_EQ(r.el[3].next_sibling, -1);
}

TEST(UiRecord, PiecesOfOnePlateOrMarkMerge)
{
    recording r;
    velk_ui_plate("bar", 2, 0, 10, 40, 20, 0, 0);
    velk_ui_plate("bar", 2, 40, 10, 80, 20, 0, 0);
    velk_ui_plate("bar", 2, 70, 10, 120, 20, 0, 0);
    velk_ui_add(VELK_UI_MARK, "cursor", 2, 0, 30, 10, 40, 0, 0, nullptr);
    velk_ui_add(VELK_UI_MARK, "cursor", 2, 0, 40, 10, 50, 0, 0, nullptr);
    velk_ui_add(VELK_UI_MARK, "cursor", 2, 20, 40, 30, 50, 0, 0, nullptr); // apart
    velk_ui_plate("bar", 3, 120, 10, 160, 20, 0, 0);                     // another row
    velk_ui_add(VELK_UI_TEXT, "bar", 3, 0, 0, 5, 5, 0, 0, "a");
    velk_ui_add(VELK_UI_TEXT, "bar", 3, 5, 0, 10, 5, 0, 0, "b"); // texts never merge
    ASSERT_EQ(r.count, 6);
    EXPECT_EQ(r.el[0].x0, 0);
    EXPECT_EQ(r.el[0].x1, 120);
    EXPECT_EQ(r.el[1].y0, 30);
    EXPECT_EQ(r.el[1].y1, 50);
    EXPECT_EQ(r.el[1].size, 0x11);
    EXPECT_EQ(r.el[2].x0, 20);
}

TEST(UiRecord, ClipBandsCutBoxesButNotTargets)
{
    recording r;
    velk_ui_set_clip(40, 200);
    velk_ui_add(VELK_UI_TEXT, "t", -1, 0, 190, 10, 210, 0, 0, "x");
    velk_ui_add(VELK_UI_TEXT, "t", -1, 0, 210, 10, 220, 0, 0, "y");
    velk_ui_add(VELK_UI_TEXT, "t", -1, 0, 50, 10, 60, 0, 0, "z");
    velk_ui_add(VELK_UI_TARGET, "hit", -1, 0, 0, 10, 300, 0, 0, nullptr);
    velk_ui_set_clip(0, 0);
    velk_ui_set_clip_x(100, 150);
    velk_ui_plate("p", -1, 90, 0, 120, 10, 0, 0);
    ASSERT_EQ(r.count, 5);
    EXPECT_EQ(r.el[0].y0, 190);
    EXPECT_EQ(r.el[0].y1, 200);
    EXPECT_EQ(r.el[0].flags, VELK_UI_CUT);
    EXPECT_EQ(r.el[1].y0, 210);
    EXPECT_EQ(r.el[1].y1, 210);
    EXPECT_EQ(r.el[2].flags, 0);
    EXPECT_EQ(r.el[3].y1, 300);
    EXPECT_EQ(r.el[4].x0, 100);
    EXPECT_EQ(r.el[4].x1, 120);
    EXPECT_EQ(r.el[4].flags, VELK_UI_CUT);
    velk_ui_set_clip_x(0, 0);
}

TEST(UiRecord, HideMaskAnswersWhetherToDraw)
{
    std::uint8_t saved = velk_ui_hide;
    velk_ui_hide = 5;
    EXPECT_EQ(velk_ui_add(VELK_UI_TEXT, "t", -1, 0, 0, 1, 1, 0, 0, "x"), 0);
    EXPECT_EQ(velk_ui_add(VELK_UI_ICON, "t", -1, 0, 0, 1, 1, 0, 0, nullptr), 0);
    EXPECT_EQ(velk_ui_plate("p", -1, 0, 0, 1, 1, 0, 0), 1);
    {
        recording r;
        EXPECT_EQ(velk_ui_add(VELK_UI_TEXT, "t", -1, 0, 0, 1, 1, 0, 0, "x"), 0);
        EXPECT_EQ(r.count, 1); // hidden elements are still recorded
    }
    velk_ui_hide = saved;
    EXPECT_EQ(velk_ui_add(VELK_UI_TEXT, "t", -1, 0, 0, 1, 1, 0, 0, "x"), 1);
}

TEST(UiRecord, RolesFromRowTextsAndFullArrays)
{
    recording r(3);
    std::string long_text(40, 'w');
    velk_ui_set_role(nullptr, long_text.c_str(), 0, 0);
    velk_ui_add(VELK_UI_ICON, nullptr, -1, 0, 0, 1, 1, 0, 0, nullptr);
    velk_ui_set_role("a_role_of_23_characters", "Volume", 0, 0);
    velk_ui_add(VELK_UI_ICON, nullptr, -1, 0, 0, 1, 1, 0, 0, nullptr);
    velk_ui_set_role(nullptr, nullptr, 0, 0);
    velk_ui_add(VELK_UI_ICON, nullptr, -1, 0, 0, 1, 1, 0, 0, nullptr);
    velk_ui_add(VELK_UI_ICON, nullptr, -1, 0, 0, 1, 1, 0, 0, nullptr); // dropped
    ASSERT_EQ(r.count, 3);
    EXPECT_EQ(std::string(r.el[0].role), "row." + std::string(19, 'w'));
    EXPECT_STREQ(r.el[1].role, "a_role_of_23_characters");
    EXPECT_STREQ(r.el[2].role, "");
    // No room for the root group: linking fails and the count stays.
    EXPECT_EQ(velk_ui_link(r.el, &r.count, 3), -1);
    EXPECT_EQ(r.count, 3);
}

TEST(UiRecord, TargetsJoinTheSmallestGroupUnderTheirCentre)
{
    recording r;
    velk_ui_plate("tabs.bar", -1, 0, 0, 200, 20, 0, 0);
    velk_ui_plate("tabs.tab", -1, 0, 0, 50, 20, 0, 0);
    velk_ui_plate(nullptr, 0, 0, 40, 200, 60, 0, 0);
    velk_ui_add(VELK_UI_TARGET, "hit.tab", -1, 0, 0, 50, 20, 14, 0, nullptr);
    velk_ui_add(VELK_UI_TARGET, "hit.list", -1, 0, 40, 200, 60, 4, 0, nullptr);
    // A target much wider than the plate under its centre stays beside it.
    velk_ui_add(VELK_UI_TARGET, "hit.swipe", -1, 0, 0, 80, 20, 12, 0, nullptr);
    velk_ui_add(VELK_UI_TARGET, "hit.pad", -1, 400, 200, 420, 220, 7, 8, nullptr);
    int root = velk_ui_link(r.el, &r.count, 64);
    ASSERT_GE(root, 0);
    EXPECT_EQ(r.key(3), "tabs/plate:tabs.bar/plate:tabs.tab/target:hit.tab");
    EXPECT_EQ(r.key(4), "list/row0/plate:/target:hit.list");
    EXPECT_EQ(r.key(5), "tabs/plate:tabs.bar/target:hit.swipe");
    EXPECT_EQ(r.key(6), "target:hit.pad");
    EXPECT_EQ(r.el[6].parent, root);
}
