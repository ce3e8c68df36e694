// One manager for a whole fuzz run, with the IO settings its readers take and one scene: making
// them costs far more than reading a small input. After each input the scene is emptied, every
// other object the input left in the manager is destroyed and the notification log (when there is
// one) starts anew, so that no input sees what an earlier one left behind.
#pragma once

#include "io/KrzIOSettings.h"
#include "io/KrzStandardOptions.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"
#include "scene/deformation/KrzNotificationLog.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstdlib>
#include <unordered_set>

namespace krzfuzz {

class Session {
public:
    // `withLog`: the manager keeps a notification log, as an application that shows reports does.
    static Session& Get(bool withLog)
    {
        static Session* session = [withLog] {
            auto* made = new Session(withLog);
            std::atexit([] { Get(false).End(); });
            return made;
        }();
        return *session;
    }

    // For a target that undoes its inputs without clearing the scene: the session, made and undone
    // once before the first input, so that the first input starts from the state every later one
    // starts from (the first copy of the first global settings gives the scene's settings values
    // of their own, which later copies overwrite in place).
    static Session& Prepared(bool withLog)
    {
        Session& session = Get(withLog);
        session.EndInput();
        return session;
    }

    krzsdk::KrzManager* Manager() const { return mManager; }
    // Filled for import and export; kept through the clean-up after each input.
    krzsdk::KrzIOSettings* Settings() const { return mSettings; }
    // The scene every input is read into, emptied after each one (making a scene costs more
    // than reading a small file).
    krzsdk::KrzScene* Scene() const { return mScene; }

    // Keeps an object the target made for the whole run through the clean-up after each input.
    void Keep(krzsdk::KrzObject* object) { mKept.insert(object); }

    // The standard export-option tree a native reader's target reads with, built on first use
    // and kept through the run (null when it cannot be made).
    krzsdk::KrzIOSettings* StandardSettings()
    {
        if (mStandardSettings == nullptr && mManager != nullptr) {
            mStandardSettings = krzsdk::KrzIOSettings::Create(mManager, "IOSRoot");
            if (mStandardSettings != nullptr) {
                krzsdk::KrzBuildStandardIOSettings(mStandardSettings, false);
                Keep(mStandardSettings);
            }
        }
        return mStandardSettings;
    }

    // Undoes the input: with `clearScene` the scene is cleared whole (for readers that change its
    // camera settings too); otherwise every object made since the last input goes and the global
    // settings take their first values again, which costs far less. Whatever else the input made
    // is destroyed and the log starts afresh.
    void EndInput(bool clearScene = false)
    {
        if (mManager == nullptr) return;
        if (clearScene && mScene != nullptr) mScene->Clear();
        // One object at a time: destroying one may take others with it. After a clearing, an
        // object it made anew belongs to the scene and stays.
        const auto made = [&](krzsdk::KrzObject* object) {
            return object != nullptr && mKept.count(object) == 0 && object != mScene && object != mSettings &&
                   !(clearScene && object->GetDocument() == mScene);
        };
        // Each search stops at the first object made: a full pass per destroyed object made the
        // clean-up quadratic in what an input makes.
        for (;;) {
            krzsdk::KrzObject* found = nullptr;
            // Documents (sub-documents, libraries) first: a later input must not resolve against them.
            for (int i = mManager->GetDocumentCount() - 1; i >= 0 && found == nullptr; --i)
                if (made(mManager->GetDocument(i))) found = mManager->GetDocument(i);
            for (int i = mManager->GetObjectCount() - 1; i >= 0 && found == nullptr; --i)
                if (made(mManager->GetObject(i))) found = mManager->GetObject(i);
            if (found == nullptr) break;
            found->Destroy();
        }
        if (!clearScene && mScene != nullptr && mFirstSettings != nullptr) {
            if (krzsdk::KrzGlobalSettings* settings = mScene->GetGlobalSettings()) settings->Copy(*mFirstSettings);
        }
        if (clearScene) Remember();
        if (krzsdk::KrzNotificationLog* log = mManager->GetNotificationLog()) log->Open();
    }

private:
    explicit Session(bool withLog)
    {
        mManager = krzsdk::KrzManager::Create();
        if (mManager == nullptr) std::abort();
        if (withLog) mManager->CreateNotificationLog("", "");
        mSettings = krzsdk::KrzIOSettings::Create(mManager, "IOSRoot");
        if (mSettings == nullptr) std::abort();
        mManager->FillIOSettings(mSettings, true);
        mManager->FillIOSettings(mSettings, false);
        mScene = krzsdk::KrzScene::Create(mManager, "scene");
        if (mScene == nullptr) std::abort();
        mFirstSettings = krzsdk::KrzGlobalSettings::Create(mManager, "first");
        if (mFirstSettings != nullptr && mScene->GetGlobalSettings() != nullptr)
            mFirstSettings->Copy(*mScene->GetGlobalSettings());
        Remember();
    }
    // The objects that outlive an input: those present now.
    void Remember()
    {
        mKept.clear();
        for (int i = 0; i < mManager->GetDocumentCount(); ++i) mKept.insert(mManager->GetDocument(i));
        for (int i = 0; i < mManager->GetObjectCount(); ++i) mKept.insert(mManager->GetObject(i));
    }
    void End()
    {
        if (mFirstSettings != nullptr) mFirstSettings->Destroy();
        if (mScene != nullptr) mScene->Destroy(true);
        if (mManager != nullptr) mManager->Destroy();
        mManager = nullptr;
        mSettings = nullptr;
        mScene = nullptr;
    }

    krzsdk::KrzManager* mManager = nullptr;
    krzsdk::KrzIOSettings* mSettings = nullptr;
    krzsdk::KrzScene* mScene = nullptr;
    krzsdk::KrzGlobalSettings* mFirstSettings = nullptr;
    std::unordered_set<krzsdk::KrzObject*> mKept;
    krzsdk::KrzIOSettings* mStandardSettings = nullptr;
};

} // namespace krzfuzz
