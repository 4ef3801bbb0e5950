#pragma once

#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaRegistration.h"

// The name of a resource file, kept as its Symbol; empty names no file.
class FileNameBase {
public:
    FileNameBase() = default;
    explicit FileNameBase(const Symbol& name) : mFileName(name) {}

    bool IsEmpty() const { return mFileName.IsEmpty(); }

    Symbol mFileName;
};

// A file name bound to the resource type T it names. Names order and compare like their Symbols.
template <class T>
class FileName : public FileNameBase {
public:
    FileName() = default;
    explicit FileName(const Symbol& name) : FileNameBase(name) {}

    friend bool operator==(const FileName& a, const FileName& b) { return a.mFileName == b.mFileName; }
    friend bool operator<(const FileName& a, const FileName& b) { return a.mFileName < b.mFileName; }
};

template <>
struct MetaTypeName<FileNameBase> {
    static constexpr auto kName = MetaName("FileNameBase");
};
template <>
struct MetaTypeSetUp<FileNameBase> {
    static void Describe(MetaTypeBuilder<FileNameBase>& b) { b.Member("mFileName", &FileNameBase::mFileName); }
};
template <class T>
struct MetaTypeName<FileName<T>> {
    static constexpr auto kName = MetaTemplateName("FileName", MetaTypeName<T>::kName);
};
template <class T>
struct MetaTypeSetUp<FileName<T>> {
    static void Describe(MetaTypeBuilder<FileName<T>>& b) { b.template Base<FileNameBase>(); }
};
