/*
 * Provides the state handling and fallback answers of the featurizer base. Each object owns its
 * configuration through a unique pointer, so constructing, copying and assigning all duplicate the
 * document instead of sharing it.
 */
#include "ToolController/IDesignGeometryFeaturizer.h"

namespace kiv {

IDesignGeometryFeaturizer::IDesignGeometryFeaturizer(const short& classId, const std::wstring& text, bool flag,
                                                     const kiv::Dom* configuration)
    : m_classId(classId), m_text(text), m_flag(flag),
      m_configuration(configuration ? std::make_unique<kiv::Dom>(*configuration) : nullptr) {}

// Written out because a unique pointer member rules out the implicit copy. A source without a
// configuration gives a copy without one.
IDesignGeometryFeaturizer::IDesignGeometryFeaturizer(const IDesignGeometryFeaturizer& other)
    : m_classId(other.m_classId), m_text(other.m_text), m_flag(other.m_flag),
      m_configuration(other.m_configuration ? std::make_unique<kiv::Dom>(*other.m_configuration) : nullptr) {}

IDesignGeometryFeaturizer& IDesignGeometryFeaturizer::operator=(const IDesignGeometryFeaturizer& other) {
    if (this == &other) return *this;
    m_classId = other.m_classId;
    m_text = other.m_text;
    m_flag = other.m_flag;
    // The new copy is built before the old configuration is released; a null source clears it.
    m_configuration = other.m_configuration ? std::make_unique<kiv::Dom>(*other.m_configuration) : nullptr;
    return *this;
}

IDesignGeometryFeaturizer::~IDesignGeometryFeaturizer() = default;

short IDesignGeometryFeaturizer::getFeaturizedAssetClassID() const { return m_classId; }

std::shared_ptr<kiv::ModelCore::IProfileGeomManip> IDesignGeometryFeaturizer::getProfileManip() { return nullptr; }

bool IDesignGeometryFeaturizer::getDefaultHorizontalCurveValues(double, kiv::UnitCulture,
                                                                kiv::IDesignGeometryDef::CurveValues& values,
                                                                bool) const {
    // Speed, unit culture and flag play no part here. The values are overwritten whatever the
    // caller had put in them.
    values.hasRadius = false;
    values.hasSpirals = false;
    values.radius = 0.0;
    values.kind = 3;
    return true;
}

} // namespace kiv
