/*
 * Looks up an object's constrained definition in the object's own database.
 */
#include "Quv_VerticalUtils/VerticalUtils.h"

#include "Quv_Data/Database.h"

namespace kiv::VerticalUtils {

bool IsAssociatedWithConstrainedDefinition(const ObjectInfo& object, ObjectInfo& definition) {
    const Database* db = object.getDatabase();
    // Receives the lookup result, so the caller's definition is untouched on failure.
    ClassFeatureID found;
    if (!db || !db->GetConstrainedDefinition(object.getClassFeatureID(), found)) return false;
    definition = ObjectInfo(db, found);
    return true;
}

} // namespace kiv::VerticalUtils
