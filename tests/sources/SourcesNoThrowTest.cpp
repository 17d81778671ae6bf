// Every exported operation of the index sources is declared not to throw, so that memory
// exhaustion inside a container can never carry an exception across the library.

#include <type_traits>
#include <utility>

#include "model/VIxSegment.h"
#include "sources/VIxBtrvFile.h"
#include "sources/VIxIndexBuilder.h"
#include "sources/VIxReadDico.h"

// The operand of noexcept is compiled but not run, so declval can stand for objects that are never
// made. Conversions of the arguments count as well: one that might throw would fail the check.
static_assert(noexcept(VIxSegment::Build(std::declval<DVariable*>(), 0, 0)));
// The argument types select the overload, here the one that starts from a dictionary.
static_assert(noexcept(VIxSegment::Build(std::declval<DDico*>(), 0ul, 0, 0)));

// This trait also requires a destructor that does not throw, since it considers the object's whole
// definition.
static_assert(std::is_nothrow_constructible_v<VIxBtrvFile, DRubricTable*, const Chaine&, const Chaine&>);
static_assert(std::is_nothrow_copy_constructible_v<VIxBtrvFile>);
static_assert(std::is_nothrow_copy_assignable_v<VIxBtrvFile>);
// A const object keeps Read callable on const sources; dropping const from the method would stop
// the build here.
static_assert(noexcept(std::declval<const VIxBtrvFile&>().Read(std::declval<VIxIndexSet&>())));
static_assert(noexcept(std::declval<VIxBtrvFile&>().Store(std::declval<const VIxIndexSet&>())));
// Drop has a form for a set and one for a single index. Each needs its own line, because noexcept
// on one overload says nothing about the other.
static_assert(noexcept(std::declval<VIxBtrvFile&>().Drop(std::declval<const VIxIndexSet&>())));
static_assert(noexcept(std::declval<VIxBtrvFile&>().Drop(std::declval<const VIxIndex&>())));
static_assert(noexcept(std::declval<VIxBtrvFile&>().GetRecordCount()));
static_assert(noexcept(std::declval<VIxBtrvFile&>().GetMaxSegmentCount()));
// References are passed for the last two arguments because the function takes them as lvalues to
// write to.
static_assert(noexcept(VIxBtrvFile::GetVariable(std::declval<DRubricTable*>(), 0u, std::declval<unsigned long&>(),
                                                std::declval<unsigned short&>())));

static_assert(std::is_nothrow_constructible_v<VIxReadDico, DRubricTable*>);
static_assert(std::is_nothrow_copy_constructible_v<VIxReadDico>);
static_assert(noexcept(std::declval<const VIxReadDico&>().Read(std::declval<VIxIndexSet&>())));
// A literal 0 is an int and also a null pointer constant. It picks the number form over the DKey
// form only while that form takes an int exactly.
static_assert(noexcept(std::declval<const VIxReadDico&>().BuildIndex(0)));
static_assert(noexcept(std::declval<const VIxReadDico&>().BuildIndex(std::declval<DKey*>())));

static_assert(std::is_nothrow_constructible_v<VIxIndexBuilder, DRubricTable*, unsigned short>);
static_assert(std::is_nothrow_copy_constructible_v<VIxIndexBuilder>);
static_assert(std::is_nothrow_copy_assignable_v<VIxIndexBuilder>);
static_assert(noexcept(std::declval<const VIxIndexBuilder&>().Build(std::declval<const Chaine&>())));
// The suffix matters for the same reason: 0ul has to match an unsigned long parameter exactly to
// win over the pointer form below.
static_assert(noexcept(std::declval<const VIxIndexBuilder&>().Build(0ul, 0)));
static_assert(noexcept(std::declval<const VIxIndexBuilder&>().Build(std::declval<DVariable*>(), 0)));
static_assert(noexcept(std::declval<const VIxIndexBuilder&>().Build(std::declval<const PTableau<VIxSegment>&>())));
static_assert(noexcept(std::declval<VIxIndexBuilder&>().SetTemplate(std::declval<const VIxIndex&>(), 0, 0)));
static_assert(noexcept(std::declval<VIxIndexBuilder&>().SetTemplate(std::declval<const PUniqueNT<Chaine>&>(), 0)));
static_assert(noexcept(std::declval<VIxIndexBuilder&>().SetPrefix(std::declval<DKey*>(),
                                                                  std::declval<const PUniqueNT<unsigned long>&>(),
                                                                  0)));
