#include "GameEngine/lang/LanguageResourceProxy.h"

#include "GameEngine/lang/LanguageResource.h"
#include "GameEngine/meta/MetaRegistration.h"

LanguageResourceProxy::ModRes::ModRes() : mpResource(new LanguageResource()) {}

LanguageResourceProxy::ModRes::ModRes(const ModRes& other)
    : mWord(other.mWord),
      mpResource(new LanguageResource(*other.mpResource)),
      mWords{other.mWords[0], other.mWords[1]} {}

LanguageResourceProxy::ModRes& LanguageResourceProxy::ModRes::operator=(const ModRes& other) {
    if (this == &other) return *this;
    LanguageResource* copy = new LanguageResource(*other.mpResource);
    delete mpResource;
    mpResource = copy;
    mWord = other.mWord;
    mWords[0] = other.mWords[0];
    mWords[1] = other.mWords[1];
    return *this;
}

LanguageResourceProxy::ModRes::~ModRes() { delete mpResource; }

void LanguageResourceProxy::ModRes::Reset() {
    LanguageResource* fresh = new LanguageResource();
    delete mpResource;
    mpResource = fresh;
}

void MetaTypeSetUp<LanguageResourceProxy::ModRes>::Describe(MetaTypeBuilder<LanguageResourceProxy::ModRes>&) {}
