// The draw tool's undo stack: inverse records, earlier versions of modified elements, an empty
// stack and a record the library refuses.
#include "DrawToolTestSupport.h"
#include "ToolController/HAlignmentUndoManager.h"

#include <gtest/gtest.h>

using namespace kiv::DesignGeometry;
using namespace dgtest;

namespace {

using Record = HAlignmentUndoManager::CurveChangeInfo;

// Appends `curve` to `alignment` and records it.
Record append(HAlignmentUndoManager& manager, RuxoAlignmentCDG::HAlignment& alignment,
              const RuxoAlignmentCDG::HCurve& curve) {
    // The alignment is changed first and recorded after, so the manager is handed the state that
    // follows the change together with a record naming just the new curve.
    EXPECT_EQ(alignment.addCurve(curve), RuxoAlignmentCDG::kSuccess);
    Record change;
    change.addNew(curve);
    manager.addUndoPoint(alignment, change);
    return change;
}

TEST(HAlignmentUndoManager, UndoingEachAppendGivesBackTheAlignmentBeforeIt) {
    HAlignmentUndoManager manager;
    RuxoAlignmentCDG::HAlignment alignment;
    // The list starts with the empty alignment and gains one copy after each append, so states[i]
    // is the alignment as it stood before lines[i] was added.
    std::vector<RuxoAlignmentCDG::HAlignment> states{alignment};
    const RuxoAlignmentCDG::HCurve lines[] = {line(0, 0, 10, 0), line(10, 0, 20, 10), line(20, 10, 20, 30)};
    for (const auto& next : lines) {
        append(manager, alignment, next);
        states.push_back(alignment);
    }
    // Undo runs last in, first out, so the index counts down. At i = 2 the result must equal
    // states[2], which holds the first two lines, and the applied record must delete lines[2].
    for (int i = 2; i >= 0; --i) {
        ASSERT_TRUE(manager.canUndo());
        RuxoAlignmentCDG::HAlignment out;
        Record applied;
        ASSERT_TRUE(manager.undo(out, applied));
        EXPECT_EQ(out.curves(), states[static_cast<std::size_t>(i)].curves());
        EXPECT_EQ(applied.getDeleted().count(lines[i].getGuid()), 1u);
        EXPECT_TRUE(applied.getAdded().empty());
    }
    EXPECT_FALSE(manager.canUndo());
    // Both out-parameters are filled beforehand, so that an undo on the empty stack that cleared
    // or overwrote them would show up in the comparisons below.
    RuxoAlignmentCDG::HAlignment untouched;
    untouched.addCurve(line(5, 5, 6, 6));
    const RuxoAlignmentCDG::HAlignment kept = untouched;
    Record record;
    record.addNew(line(0, 0, 1, 1));
    const Record keptRecord = record;
    EXPECT_FALSE(manager.undo(untouched, record));
    EXPECT_EQ(untouched.curves(), kept.curves());
    EXPECT_EQ(record, keptRecord);
}

TEST(HAlignmentUndoManager, AModifiedElementComesBackInTheVersionRecordedBefore) {
    RuxoAlignmentCDG::HAlignment alignment = lineThenArc();
    const RuxoAlignmentCDG::HCurve arc = alignment.curves()[1];
    // Without the alignment as it stood, the earlier arc is unknown: only the seeded manager
    // restores it.
    for (const bool seeded : {false, true}) {
        SCOPED_TRACE(seeded ? "seeded" : "empty");
        HAlignmentUndoManager manager = seeded ? HAlignmentUndoManager(alignment) : HAlignmentUndoManager();
        RuxoAlignmentCDG::HAlignment edited = alignment;
        // The trimmed curve starts as a copy of the arc and gets only new geometry. The applied
        // record is later looked up by the guid of the untouched arc.
        RuxoAlignmentCDG::HCurve trimmed = arc;
        trimmed.setGeometry(RuxoAlignmentCDG::HArc(Point2d(100, 0), Point2d(1, 0), 200, 60, false).geometry());
        ASSERT_EQ(edited.replaceCurve(trimmed), RuxoAlignmentCDG::kSuccess);
        // The added line starts where the trimmed arc ends. One undo point therefore covers a
        // modification and an addition at once.
        const RuxoAlignmentCDG::HCurve tangent = line(trimmed.getEndPoint().x(), trimmed.getEndPoint().y(),
                                                      trimmed.getEndPoint().x() + 1, trimmed.getEndPoint().y() + 1);
        ASSERT_EQ(edited.addCurve(tangent), RuxoAlignmentCDG::kSuccess);
        Record change;
        change.addModified(trimmed);
        change.addNew(tangent);
        manager.addUndoPoint(edited, change);
        RuxoAlignmentCDG::HAlignment out;
        Record applied;
        ASSERT_TRUE(manager.undo(out, applied));
        // The added line goes away in both runs, which leaves two curves. The seeded run also
        // brings the old arc back and lists it as modified; the other run still succeeds, but its
        // second curve differs from the old arc and its record names no modification.
        ASSERT_EQ(out.getCurveCount(), 2u);
        EXPECT_EQ(out.curves()[1] == arc, seeded);
        EXPECT_EQ(applied.getModified().count(arc.getGuid()), seeded ? 1u : 0u);
    }
}

TEST(HAlignmentUndoManager, DeletedElementsComeBackAndARefusedRecordStays) {
    RuxoAlignmentCDG::HAlignment alignment;
    alignment.addCurve(line(0, 0, 10, 0));
    const RuxoAlignmentCDG::HCurve removed = line(10, 0, 20, 0);
    alignment.addCurve(removed);
    HAlignmentUndoManager manager(alignment);
    RuxoAlignmentCDG::HAlignment shorter = alignment;
    Record deletion;
    deletion.addDeleted(removed);
    // The same deletion record is applied to the copy and then given to the manager, so the two
    // cannot disagree. The full alignment stays as it was, for the comparison after the undo.
    ASSERT_EQ(RuxoAlignmentCDG::CurveUtils::updateHAlignment(deletion, shorter), RuxoAlignmentCDG::kSuccess);
    manager.addUndoPoint(shorter, deletion);
    RuxoAlignmentCDG::HAlignment out;
    Record applied;
    ASSERT_TRUE(manager.undo(out, applied));
    EXPECT_EQ(out.curves(), alignment.curves());
    EXPECT_EQ(applied.getAdded().count(removed.getGuid()), 1u);

    // The inverse of adding an element that is not there cannot be applied: it stays on top.
    HAlignmentUndoManager refusing(shorter);
    // This line was never added to the shorter alignment, so undoing the record would mean
    // deleting a guid that the alignment does not hold.
    Record phantom;
    phantom.addNew(line(90, 90, 91, 91));
    refusing.addUndoPoint(shorter, phantom);
    RuxoAlignmentCDG::HAlignment kept = alignment;
    Record keptRecord = deletion;
    // The second attempt shows that the first refusal did not drop the record: the size is still 1
    // and the outputs still hold the values set above.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(refusing.undo(kept, keptRecord));
        EXPECT_EQ(refusing.size(), 1u);
        EXPECT_EQ(kept.curves(), alignment.curves());
        EXPECT_EQ(keptRecord, deletion);
    }
}

} // namespace
