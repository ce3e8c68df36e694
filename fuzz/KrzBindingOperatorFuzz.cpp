// Binding operators of an implementation whose entries, function names, operand properties and
// constants come from untrusted bytes (any kind, any source text, operators naming each other in
// cycles, NaN and huge numbers, "Reference" properties), evaluated forwards and backwards with and
// without write-back. Every false result must hand back nothing; nothing may leak or crash.
#include "KrzFuzzBytes.h"
#include "KrzFuzzSeeds.h"

#include "foundation/KrzDistance.h"
#include "foundation/KrzSceneUnit.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace krzsdk;
using krzfuzz::ByteCursor;

// Turns one byte string into a small object graph with binding operators, then evaluates those
// operators. A single cursor supplies the choices in order: first the types and values of the
// node's properties and the implementation's constants, then the operators and their entries, and
// last up to six evaluations. Since the draws share that cursor, adding, removing or reordering
// one changes what the later bytes of an input mean. The manager outlives the inputs, while the
// objects made for one are destroyed before the next begins.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The lengths are spelled out because the first two seeds hold zero bytes, and a string_view
    // made from the bare literal would end at the first of them.
    krzfuzz::WriteTextSeedsIfAsked({
        std::string_view("\x02\x04\x00\x00\x01\x00\x01\x01\x00\x01\x02\x00\x00\x00\x20\x40", 16),
        std::string_view("\x03\x01\x02\x02\x02\x00\x03\x01\x01\x01\x05\x02\x00\x00\xf8\x7f", 16),
        std::string_view("\x01\x0c\x03\x04\x05\x06\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 18),
    });
    return 0;
}

namespace {

const char* const kFunctions[] = {
    "AssignOp",       "ConditionalOperator", "SwitchOperator", "TRSToMatrix",   "AddOp",
    "SubstractOp",    "MultiplyOp",          "MultiplyDistOp", "OneOverXOp",    "PowerOp",
    "DegreeToRadian", "VectorDegreeToVectorRadian", "SphericalToCartesian", "IsSceneYUp",
    "SymbolIDOp",     "SpotDistributionChooser", "NodePosition", "NodeDirection", "NoSuchOp",
};
const char* const kOperands[] = {"X", "Y", "predicate", "ifTrue", "ifFalse", "switch", "case_0", "case_1",
                                 "default", "T", "R", "S", "rho", "theta", "phi", "YUp", "StringEntry",
                                 "NodePosition", "NodeDirection"};
// The first five names are created by index in Run, so they must stay in front. "missing" is never
// created and gives entries a source that cannot be found.
const char* const kProperties[] = {"p0", "p1", "p2", "p3", "p4", "link", "Group|Inner", "missing"};
// Run recognises an operator entry by its place here, index 2, so a reordering must be matched
// there.
const char* const kKinds[] = {"KrzPropertyEntry", "KrzConstantEntry", "KrzOperatorEntry", "KrzSemanticEntry",
                              "KrzUnknownEntry"};
const KrzBuiltInDataType kTypes[] = {KrzBuiltInDataType::Float, KrzBuiltInDataType::Number,
                                     KrzBuiltInDataType::Integer, KrzBuiltInDataType::Bool,
                                     KrzBuiltInDataType::KString, KrzBuiltInDataType::Vector,
                                     KrzBuiltInDataType::Distance, KrzBuiltInDataType::Blob,
                                     KrzBuiltInDataType::ULongLong, KrzBuiltInDataType::Enum};

template <typename T, std::size_t N>
const T& Pick(ByteCursor& in, const T (&table)[N])
{
    // The remainder keeps any byte inside the table: with the 19 function names, byte 20 picks
    // index 1, "ConditionalOperator". Resizing a table therefore changes what saved inputs select.
    return table[in.Byte() % N];
}

void Fill(ByteCursor& in, KrzProperty property)
{
    // Types without a case of their own, such as Bool, Blob and Enum, are also handed a double.
    switch (property.GetType()) {
    case KrzTypeCode::KString: property.SetString(KrzString(std::to_string(in.Int()).c_str())); break;
    case KrzTypeCode::Distance: property.SetDistance(KrzDistance(static_cast<float>(in.Double()), KrzSceneUnit::Inch)); break;
    case KrzTypeCode::Vector: property.SetVector({in.Double(), in.Double(), in.Double()}); break;
    default: property.SetDouble(in.Double()); break;
    }
}

void Run(KrzManager* manager, ByteCursor& in)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* object = KrzNode::Create(static_cast<KrzObject*>(scene), "object");
    KrzImplementation* implementation = KrzImplementation::Create(manager, "impl");
    if (!scene || !object || !implementation) return;
    for (int i = 0; i < 5; ++i) Fill(in, KrzProperty::Create(object, KrzGetBuiltInDataType(Pick(in, kTypes)), kProperties[i], "", true));
    KrzProperty link = KrzProperty::Create(object, KrzGetBuiltInDataType(KrzBuiltInDataType::Reference), "link", "", true);
    link.ConnectSourceObject(KrzNode::Create(manager, "target"));
    KrzProperty group = KrzProperty::Create(object, KrzGetBuiltInDataType(KrzBuiltInDataType::Compound), "Group", "", true);
    Fill(in, KrzProperty::CreateOnPage(group, KrzGetBuiltInDataType(Pick(in, kTypes)), "Inner", "", true));
    // These constants share their names with two node properties but draw their own types, so "p0"
    // can be one type on the node and another here.
    for (const char* name : {"p0", "p1"}) {
        Fill(in, KrzProperty::CreateOnPage(implementation->GetConstants(), KrzGetBuiltInDataType(Pick(in, kTypes)),
                                           name, "", true));
    }

    // Gives 1 to 4 operators, which fits the array below and keeps the later remainder from
    // dividing by zero.
    const int operators = 1 + in.Byte() % 4;
    KrzBindingOperator* all[4] = {};
    for (int o = 0; o < operators; ++o) {
        const std::string target = "op" + std::to_string(o);
        all[o] = implementation->CreateOperator(target.c_str(), Pick(in, kFunctions));
        if (!all[o]) return;
        const int entries = in.Byte() % 8;
        for (int e = 0; e < entries; ++e) {
            KrzBindingRecord& entry = all[o]->AddEntry();
            entry.SetDestination(Pick(in, kOperands));
            const char* kind = Pick(in, kKinds);
            entry.SetEntryType(kind, true);
            // Comparing pointers is enough, as kind was copied from the table. The number runs
            // from 0 to 4 while at most op0 to op3 exist, so an entry may name its own operator,
            // one created later or none at all.
            entry.SetSource(kind == kKinds[2] ? ("op" + std::to_string(in.Byte() % 5)).c_str() : Pick(in, kProperties));
        }
    }
    for (int step = 0; step < 6 && in.Left() > 0; ++step) {
        KrzBindingOperator* op = all[in.Byte() % operators];
        KrzTypeCode type = KrzTypeCode::None;
        void* value = nullptr;
        if (in.Byte() & 1) {
            const bool ok = op->Evaluate(object, &type, &value);
            // Both outputs were reset before the call, so anything set here was left behind by the
            // failed evaluation.
            if (!ok && (type != KrzTypeCode::None || value)) std::abort();
            KrzBindingOperator::FreeValue(type, value);
        } else {
            // An input large enough for every inverse: four doubles, or a distance.
            alignas(KrzDistance) unsigned char input[sizeof(KrzDistance) > 32 ? sizeof(KrzDistance) : 32] = {};
            for (unsigned char& b : input) b = in.Byte();
            KrzDistance distance(static_cast<float>(in.Double()), KrzSceneUnit::Metre);
            // The pointer carries no type, so the operator may be given a real distance or raw
            // bytes whatever its function expects.
            const void* wanted = (in.Byte() & 1) ? static_cast<const void*>(&distance) : input;
            const bool ok = op->EvaluateInverse(object, wanted, &value, &type, in.Byte() & 1, in.Byte() % 3);
            if (!ok && (type != KrzTypeCode::None || value)) std::abort();
            KrzBindingOperator::FreeValue(type, value);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static KrzManager* manager = KrzManager::Create();
    if (!manager) return 0;
    ByteCursor in{data, size};
    Run(manager, in);
    // Run destroys none of its objects and can return early, so even a half-built set is cleared
    // here.
    manager->DestroyNonSystemObjects();
    return 0;
}
