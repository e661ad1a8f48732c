// The procedures every table interface (RefTab, SymTab, CardTab) has, by name, for code
// written once for the three tables (the shared table core and its tests). Inside the
// interface's namespace, after its slots: TAVRO_TABLE_PROCS(RefTab) declares RefTab::Procs.
#pragma once

#define TAVRO_TABLE_PROCS(NS)                         \
  struct Procs {                                      \
    static constexpr auto& GetSize = NS::GetSize;     \
    static constexpr auto& Fetch = NS::Fetch;         \
    static constexpr auto& Replace = NS::Replace;     \
    static constexpr auto& Store = NS::Store;         \
    static constexpr auto& Insert = NS::Insert;       \
    static constexpr auto& Delete = NS::Delete;       \
    static constexpr auto& Erase = NS::Erase;         \
    static constexpr auto& Pairs = NS::Pairs;         \
    static constexpr auto& Update = NS::Update;       \
    static constexpr auto& Copy = NS::Copy;           \
  };
