// The stored form of the older dialog family: members in stream order, the operations each class installs
// and the version CRCs those layouts give.

#include "dialog/DialogTestSupport.h"

#include "support/DescriptionExpect.h"

namespace dialogtest {
namespace {

class DialogDescriptionTest : public MetaRegistered {};

// A layout holds a type's name, a flag and its members in stream order. Nested types are linked by
// address, so the constants sit at namespace scope, where they outlive every layout that points to
// them.
const RefLayout kFlags{"Flags", true, {{"mFlags", &kRefInt32}}};
const RefLayout kChoreHandle = RefHandle("Handle<Chore>");
const RefLayout kTextureHandle = RefHandle("Handle<RxTexture>");
const RefLayout kGuideHandle = RefHandle("Handle<StyleGuide>");
// Used for each list of child elements: the family stores its tree as integer ids, not as nested
// objects.
const RefLayout kIds = RefDArray("DArray<int>");
const RefLayout kBools = RefDArray("DArray<bool>");
const RefLayout kElems = RefDArray("DArray<DialogExchange::ExchangeElem>");
// Nested in the item, exchange, line and text layouts, so a change to this one member changes what
// is expected of all four.
const RefLayout kProxy{"LanguageResourceProxy", false, {{"mLangID", &kRefInt32}}};
// The playback mode is a named type wrapped around an integer and adds a level of its own. The
// element types in the base and in the exchange element are plain integers marked as enum values
// instead.
const RefLayout kMode{"DialogItem::EnumPlaybackMode", false, {{"mVal", &kRefInt32}}};
const RefLayout kUidGenerator{"UID::Generator", false, {{"miNextUniqueID", &kRefInt32}}};
// Has no members beyond its base, so an exchange reaches the single stored integer through two
// levels: notes, then generator.
const RefLayout kNotes{"NoteCollection", false, {{"Baseclass_UID::Generator", &kUidGenerator}}};
const RefLayout kElem{"DialogExchange::ExchangeElem", false, {{"mID", &kRefInt32}, {"mType", &kRefInt32}}};
// Embedded as the first member of six layouts: dialog, branch, item, exchange, line and text.
// Adding, removing or moving a member here therefore alters the expected form of all of them.
const RefLayout kBase{"DialogBase",
                      false,
                      {{"mDialogElemType", &kRefInt32},
                       {"mUID", &kRefUInt32},
                       {"mhBackgroundChore", &kChoreHandle},
                       {"mbHasStyleGuides", &kRefBool},
                       {"mDependentVisBranch", &kRefString},
                       {"mDescriptiveName", &kRefString},
                       {"mFlags", &kFlags},
                       {"mTaskID", &kRefUInt32}}};
// The name precedes the branch ids. The order of the entries is part of what is tested, so they
// must not be sorted or regrouped.
const RefLayout kDialog{"DialogDialog",
                        false,
                        {{"Baseclass_DialogBase", &kBase}, {"mName", &kRefString}, {"mBranches", &kIds}}};
// Single enter and exit item ids are stored next to lists of the same kind. Both forms belong to
// the stream, so neither can be dropped in favour of the other.
const RefLayout kBranch{"DialogBranch",
                        false,
                        {{"Baseclass_DialogBase", &kBase},
                         {"mName", &kRefString},
                         {"mItems", &kIds},
                         {"mEnterItemID", &kRefInt32},
                         {"mExitItemID", &kRefInt32},
                         {"mEnterItems", &kIds},
                         {"mExitItems", &kIds},
                         {"mEnterScript", &kRefString},
                         {"mExitScript", &kRefString},
                         {"mPersistBGChore", &kRefBool}}};
// The exchange ids come before the name here, while dialog, branch and text put the name right
// after the base.
const RefLayout kItem{"DialogItem",
                      false,
                      {{"Baseclass_DialogBase", &kBase},
                       {"mExchanges", &kIds},
                       {"mName", &kRefString},
                       {"mDispTextProxy", &kProxy},
                       {"mPlaybackMode", &kMode},
                       {"mEnterScript", &kRefString},
                       {"mExitScript", &kRefString},
                       {"mExitTrigger", &kRefInt32},
                       {"mBranchLink", &kRefString},
                       {"mbSpoken", &kRefBool},
                       {"mbFallbackModeOn", &kRefBool},
                       {"mFallbackInput", &kRefInt32},
                       {"mbResetCurExchangeOnBranchReEntry", &kRefBool},
                       {"mbAllowAutoActing", &kRefBool},
                       {"mbCutscene", &kRefBool},
                       {"mhTexture", &kTextureHandle},
                       {"mUserData", &kRefSymbol}}};
// Shares many member names with the item but not their order: the branch link comes before the
// scripts here, and the display text after them. One list cannot be copied from the other.
const RefLayout kExchange{"DialogExchange",
                          false,
                          {{"Baseclass_DialogBase", &kBase},
                           {"mElems", &kElems},
                           {"mBranchLink", &kRefString},
                           {"mEnterScript", &kRefString},
                           {"mExitScript", &kRefString},
                           {"mDispTextProxy", &kProxy},
                           {"mExitTrigger", &kRefInt32},
                           {"mhChore", &kChoreHandle},
                           {"mhTexture", &kTextureHandle},
                           {"mNotes", &kNotes}}};
const RefLayout kLine{"DialogLine", false, {{"Baseclass_DialogBase", &kBase}, {"mLangResProxy", &kProxy}}};
// Differs from the line layout only by the name between the base and the proxy.
const RefLayout kText{"DialogText",
                      false,
                      {{"Baseclass_DialogBase", &kBase}, {"mName", &kRefString}, {"mLangResProxy", &kProxy}}};
// Stands apart from the family: it has no base member and starts directly with the guide handle.
const RefLayout kStyleGuideRef{"StyleGuideRef",
                               false,
                               {{"mhStyleGuide", &kGuideHandle},
                                {"mPaletteClassUID", &kRefInt32},
                                {"mPaletteClassGroupUID", &kRefInt32},
                                {"mOverridden", &kRefBool},
                                {"mPaletteClassIndex", &kRefInt32},
                                {"mPalettesUsed", &kBools}}};

constexpr uint32_t kBaseFlag = MetaMemberFlag_BaseClass;
// The base class is described as an ordinary first member that carries the base-class flag. Shared
// by the six derived classes so that their rows cannot drift apart.
const ExpectedMember kBaseMember{"Baseclass_DialogBase", "DialogBase", kBaseFlag};

TEST_F(DialogDescriptionTest, TheFamilyStreamsItsMembersInTheStoredOrder) {
    // Each row pairs a class's description with its layout and then spells out the members again
    // by type name. The two lists are written separately, so a change to a stored member has to be
    // made in both. Flags appear only where a member has one, such as the enum values. The numbers
    // in the last braces differ from class to class, and the list is empty for the exchange
    // element and the line.
    const ExpectedDescription cases[] = {
        {TypeDescriptionOf<DialogBase>(), &kBase, nullptr, 0,
         {{"mDialogElemType", "int32", MetaMemberFlag_EnumValue},
          {"mUID", "uint32"},
          {"mhBackgroundChore", "Handle<Chore>"},
          {"mbHasStyleGuides", "bool"},
          {"mDependentVisBranch", "String"},
          {"mDescriptiveName", "String"},
          {"mFlags", "Flags"},
          {"mTaskID", "uint32"}},
         {74, 75}},
        {TypeDescriptionOf<DialogDialog>(), &kDialog, nullptr, 0,
         {kBaseMember, {"mName", "String"}, {"mBranches", "DArray<int>"}}, {4, 28}},
        {TypeDescriptionOf<DialogBranch>(), &kBranch, nullptr, 0,
         {kBaseMember,
          {"mName", "String"},
          {"mItems", "DArray<int>"},
          {"mEnterItemID", "int32"},
          {"mExitItemID", "int32"},
          {"mEnterItems", "DArray<int>"},
          {"mExitItems", "DArray<int>"},
          {"mEnterScript", "String"},
          {"mExitScript", "String"},
          {"mPersistBGChore", "bool"}},
         {4, 74, 28}},
        {TypeDescriptionOf<DialogItem>(), &kItem, nullptr, 0,
         {kBaseMember,
          {"mExchanges", "DArray<int>"},
          {"mName", "String"},
          {"mDispTextProxy", "LanguageResourceProxy"},
          {"mPlaybackMode", "DialogItem::EnumPlaybackMode"},
          {"mEnterScript", "String"},
          {"mExitScript", "String"},
          {"mExitTrigger", "int32"},
          {"mBranchLink", "String"},
          {"mbSpoken", "bool"},
          {"mbFallbackModeOn", "bool"},
          {"mFallbackInput", "int32"},
          {"mbResetCurExchangeOnBranchReEntry", "bool"},
          {"mbAllowAutoActing", "bool"},
          {"mbCutscene", "bool"},
          {"mhTexture", "Handle<RxTexture>"},
          {"mUserData", "Symbol"}},
         {4, 28}},
        {TypeDescriptionOf<DialogExchange>(), &kExchange, nullptr, 0,
         {kBaseMember,
          {"mElems", "DArray<DialogExchange::ExchangeElem>"},
          {"mBranchLink", "String"},
          {"mEnterScript", "String"},
          {"mExitScript", "String"},
          {"mDispTextProxy", "LanguageResourceProxy"},
          {"mExitTrigger", "int32"},
          {"mhChore", "Handle<Chore>"},
          {"mhTexture", "Handle<RxTexture>"},
          {"mNotes", "NoteCollection"}},
         {4, 28}},
        {TypeDescriptionOf<DialogExchange::ExchangeElem>(), &kElem, nullptr, 0,
         {{"mID", "int32"}, {"mType", "int32", MetaMemberFlag_EnumValue}}, {}},
        {TypeDescriptionOf<DialogLine>(), &kLine, nullptr, 0,
         {kBaseMember, {"mLangResProxy", "LanguageResourceProxy"}}, {}},
        {TypeDescriptionOf<DialogText>(), &kText, nullptr, 0,
         {kBaseMember, {"mName", "String"}, {"mLangResProxy", "LanguageResourceProxy"}}, {4}},
        {TypeDescriptionOf<LanguageResourceProxy>(), &kProxy, nullptr, 0, {{"mLangID", "int32"}}, {75}},
        {TypeDescriptionOf<StyleGuideRef>(), &kStyleGuideRef, nullptr, 0,
         {{"mhStyleGuide", "Handle<StyleGuide>"},
          {"mPaletteClassUID", "int32"},
          {"mPaletteClassGroupUID", "int32"},
          {"mOverridden", "bool"},
          {"mPaletteClassIndex", "int32"},
          {"mPalettesUsed", "DArray<bool>"}},
         {4, 74}},
    };
    // Every row goes through the same check, so a new class needs only a layout above and a row in
    // the table.
    for (const ExpectedDescription& c : cases) ExpectDescription(c);
}

} // namespace
} // namespace dialogtest
