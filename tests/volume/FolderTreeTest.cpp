// AddFolderToTree: node per component, existence images, case-sensitive nodes.
#include "volume/FolderTree.h"
#include "volume/IniTable.h"

#include <gtest/gtest.h>
#include <set>

namespace {

struct FolderTreeTest : ::testing::Test {
    FolderTree tree;
    IniTable store;
    std::set<std::string> liveFolders{"C:\\a\\"};
    std::function<bool(const std::string&)> exists = [this](const std::string& dir) {
        return liveFolders.count(dir) > 0;
    };
};

TEST_F(FolderTreeTest, BuildsNodesWithExistenceImages) {
    // A bare root gives the root node alone (finds in the root are reached through it).
    AddFolderToTree(tree, "C:\\", store, "C:", exists);
    ASSERT_EQ(tree.Size(), 1u);
    const auto root = tree.Roots()[0];
    EXPECT_EQ(tree.Text(root), "C:");
    EXPECT_EQ(tree.At(root).imageIndex, 0);
    AddFolderToTree(tree, "C:\\a\\b\\", store, "C:", exists);
    ASSERT_EQ(tree.Roots().size(), 1u);
    const auto a = tree.FirstChild(root);
    EXPECT_EQ(tree.Text(a), "a");
    EXPECT_EQ(tree.At(a).imageIndex, 0);
    const auto b = tree.FirstChild(a);
    EXPECT_EQ(tree.Text(b), "b");
    EXPECT_EQ(tree.At(b).imageIndex, 1);
    // SectionOf on the leaf gives the whole folder path, trailing backslash included, as the
    // store's section name.
    EXPECT_EQ(tree.SectionOf(b), "C:\\a\\b\\");
    AddFolderToTree(tree, "C:\\a\\c\\", store, "C:", exists);
    // The second path reuses the root and a and adds only c, so the count is root, a, b and c: 4.
    EXPECT_EQ(tree.Size(), 4u);
    EXPECT_EQ(tree.Text(tree.NextSibling(b)), "c");
}

TEST_F(FolderTreeTest, ExistingSectionReturnsAtOnce) {
    // The store already holds this folder in lower case, so the upper-case path must match that
    // section and add no node at all.
    store.WriteString("C:\\x\\", "f", "v");
    AddFolderToTree(tree, "C:\\X\\", store, "C:", exists);
    EXPECT_EQ(tree.Size(), 0u);
}

TEST_F(FolderTreeTest, DifferentCaseMakesSiblingNodes) {
    AddFolderToTree(tree, "C:\\Docs\\", store, "C:", exists);
    AddFolderToTree(tree, "C:\\DOCS\\", store, "C:", exists);
    const auto root = tree.Roots()[0];
    // Tree nodes compare with case while store sections do not, so Docs and DOCS become two
    // children of one root.
    EXPECT_EQ(tree.At(root).children.size(), 2u);
}

} // namespace
