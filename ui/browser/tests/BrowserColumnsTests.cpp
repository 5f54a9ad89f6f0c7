/*
 * Checks how a column layout is read from a property list and written back. Decoding has to repair
 * damaged entries one by one, fall back to the defaults when the top level is no dictionary, and
 * return an encoded layout unchanged. Order, widths and hidden flags all use the same column
 * indexes, with Name at 0, Size at 1 and Kind at 3.
 */
#include "ui/browser/BrowserColumns.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

using platform::PropertyListArray;
using platform::PropertyListDictionary;
using platform::PropertyListValue;

// The index is dereferenced unchecked, so identifier must name an existing column.
int widthOf(const BrowserColumnLayout& layout, const char* identifier) {
    return layout.widths[static_cast<std::size_t>(*browserColumnIndex(identifier))];
}

TEST(BrowserColumnLayout, SavedLayoutsAreRepairedOnLoad) {
    const PropertyListValue stored = PropertyListDictionary{
        {"order", PropertyListArray{"Kind", "Name", "Kind", "Bogus", 7, "Size"}},
        {"widths",
         PropertyListDictionary{
             {"Name", 50}, {"Size", 40}, {"Modified", 100}, {"Kind", 300}, {"Owner", "wide"}}},
        {"hidden", PropertyListArray{"Name", "Size", "Nope"}}};
    const BrowserColumnLayout layout = BrowserColumnLayout::decoded(stored);

    // Kind, Name, Size as saved, once each; the rest in default order.
    EXPECT_EQ(layout.order, (std::vector<int>{3, 0, 1, 2, 4, 5, 6}));
    // Widths that are too small are not kept: 50 reads as 105, 40 as 70 and 100 as 120, while 300
    // passes unchanged.
    EXPECT_EQ(widthOf(layout, "Name"), 105);
    EXPECT_EQ(widthOf(layout, "Size"), 70);
    EXPECT_EQ(widthOf(layout, "Modified"), 120);
    EXPECT_EQ(widthOf(layout, "Kind"), 300);
    EXPECT_EQ(widthOf(layout, "Owner"), 100) << "a width that is not a number keeps the default";
    EXPECT_FALSE(layout.hidden[0]) << "Name is never hidden";
    EXPECT_TRUE(layout.hidden[1]);
    // Kind is hidden by default, so it shows here because the saved list leaves it out.
    EXPECT_FALSE(layout.hidden[3]) << "a saved hidden list is the whole truth";
}

TEST(BrowserColumnLayout, AnythingButADictionaryReadsAsTheDefaults) {
    const BrowserColumnLayout defaults = BrowserColumnLayout::defaults();
    EXPECT_EQ(defaults.order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(defaults.hidden, (std::vector<bool>{false, false, false, true, true, true, true}));
    EXPECT_EQ(BrowserColumnLayout::decoded(std::nullopt), defaults);
    EXPECT_EQ(BrowserColumnLayout::decoded(PropertyListValue("Name")), defaults);
    EXPECT_EQ(BrowserColumnLayout::decoded(PropertyListValue(PropertyListArray{"Size"})), defaults);
}

TEST(BrowserColumnLayout, WhatIsSavedReadsBackTheSame) {
    BrowserColumnLayout layout = BrowserColumnLayout::defaults();
    layout.order = {2, 0, 1, 6, 5, 4, 3};
    // 90 lies above the 70 that Size gets when its saved width is too small, so decoding has
    // nothing to repair.
    layout.widths[1] = 90;
    layout.hidden[2] = true;
    layout.hidden[6] = false;
    EXPECT_EQ(BrowserColumnLayout::decoded(layout.encoded()), layout);
}

} // namespace
} // namespace tervalane
