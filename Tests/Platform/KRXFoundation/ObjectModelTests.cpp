/*
 * Tests interface queries, object lifetime, weak references, singletons, the class factory and the
 * text form of Guid with a few small classes. Square reports its destruction through a callback,
 * RedSquare adds a second interface to it, and Lone counts how often it was built and how many of
 * it are alive. The tests use these signals to tell when objects come and go, in two cases while
 * threads race for them. Registrations in the class factory outlast a single call, so its test
 * uses a class ID of its own.
 */
#include "KRXFoundation/ClassFactory.h"
#include "KRXFoundation/Singleton.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace KRX
{
namespace
{
class IShape : public virtual KRXUnknown
{
public:
    static constexpr Guid kIID{"11111111-0000-4000-8000-000000000001"};
    virtual int GetCorners() const = 0;
};

class IColor : public virtual KRXUnknown
{
public:
    static constexpr Guid kIID{"11111111-0000-4000-8000-000000000002"};
};

class Square : public Implements<Self<Square>, IShape, IWeakReferenceCapable>
{
public:
    static constexpr Guid kIID{"11111111-0000-4000-8000-000000000003"};

    explicit Square(std::function<void(Square&)> inOnDestroy = {}) : mOnDestroy(std::move(inOnDestroy)) {}
    // The callback runs while the Square part is still whole, but for a RedSquare the derived part
    // is already gone. An empty callback is skipped, as calling one would throw.
    ~Square() override
    {
        if (mOnDestroy)
            mOnDestroy(*this);
    }

    int GetCorners() const override { return 4; }

private:
    std::function<void(Square&)> mOnDestroy;
};

class RedSquare final : public Extends<Square, IColor>
{
public:
    explicit RedSquare(std::function<void(Square&)> inOnDestroy) : Extends(std::move(inOnDestroy)) {}
};

class Lone final : public StaticSingleton<IShape>
{
public:
    // Atomic because the racing test builds and destroys the object from several threads.
    static inline std::atomic<int> sAlive = 0;
    static inline std::atomic<int> sBuilt = 0;

    Lone()
    {
        // A second object alive at the same time would raise the count to 2 and fail here.
        EXPECT_EQ(++sAlive, 1);
        ++sBuilt;
    }
    ~Lone() override { --sAlive; }

    // Gives the live count instead of a fixed number, so an answer of 1 means that exactly one
    // object existed during the call.
    int GetCorners() const override { return sAlive; }
};

TEST(ObjectModel, AnObjectAnswersTheFacesOfItsWholeChain)
{
    const InterfaceRef<IColor> red = MakeRef<RedSquare>(nullptr);
    EXPECT_EQ(red.Query<IShape>()->GetCorners(), 4);
    EXPECT_EQ(red.Query<Square>()->GetCorners(), 4);
    // Whichever face the query starts from, it must end at the same KRXUnknown, which serves as
    // the identity of the object.
    EXPECT_EQ(red.Query<KRXUnknown>(), red.Query<IShape>()->GetSelfRef());

    // Starts out non-null, so the check below proves that a failed query clears its output.
    void* face = &face;
    EXPECT_EQ(MakeRef<Square>()->QueryInterface(IColor::kIID, &face), kKRNoInterface);
    EXPECT_EQ(face, nullptr);
}

TEST(ObjectModel, ANullReferenceThrowsWhenUsedAndAnswersNoQuery)
{
    const InterfaceRef<IShape> none;
    EXPECT_THROW(none->GetCorners(), NullInterfaceException);
    EXPECT_EQ(none.Query<IColor>(), nullptr);
}

TEST(ObjectModel, ADyingObjectIsDestroyedOnceAndCannotBeRevived)
{
    WeakRef<IShape> weak;
    int destroyed = 0;
    // The callback refers to weak, which is set only after the object exists. That is early
    // enough, as the callback runs when shape lets go.
    InterfaceRef<IShape> shape = MakeRef<RedSquare>(
        [&](Square& ioSquare)
        {
            // Takes and drops a strong reference inside the destructor. The count may then reach
            // zero a second time, which must not destroy the object again.
            const auto passing = ioSquare.GetSelfRef();
            EXPECT_EQ(weak.Lock(), nullptr);
            EXPECT_TRUE(weak.IsExpired());
            // An expired reference can't be locked any more but still recognises its object.
            EXPECT_TRUE(weak.RefersTo(&ioSquare));
            ++destroyed;
        });
    weak = WeakRef(shape.Get());
    EXPECT_EQ(weak.Lock(), shape);

    shape = nullptr;
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(weak.Lock(), nullptr);
}

TEST(ObjectModel, AWeakReferenceMayRaceTheLastRelease)
{
    for (int round = 0; round < 200; ++round)
    {
        std::atomic<int> destroyed = 0;
        InterfaceRef<IShape> shape = MakeRef<Square>([&](Square&) { ++destroyed; });
        // The weak reference is made on this thread, while shape still holds the object, and
        // before the reader starts.
        std::thread reader(
            [&, weak = WeakRef(shape.Get())]
            {
                // As long as Lock gives a reference, the object must not have been destroyed. The
                // loop ends at the first null.
                while (const auto alive = weak.Lock())
                    EXPECT_EQ(destroyed, 0);
            });
        shape = nullptr;
        // The reader may hold the last reference, so the object can die on either thread. Only
        // after the join is the count final.
        reader.join();
        EXPECT_EQ(destroyed, 1);
    }
}

TEST(Singleton, LivesFromItsFirstUseToItsLastReference)
{
    // Other tests build Lone too, so builds are counted from here on and not from zero.
    const int builtBefore = Lone::sBuilt;
    {
        const InterfaceRef<IShape> first = AcquireSingleton<Lone>();
        EXPECT_EQ(AcquireSingleton<Lone>().Query<IShape>(), first);
        EXPECT_EQ(Lone::sBuilt, builtBefore + 1);
    }
    EXPECT_EQ(Lone::sAlive, 0);
    // The reference from the block above is gone, so this builds a second object, which lives only
    // until the end of the statement.
    EXPECT_EQ(AcquireSingleton<Lone>()->GetCorners(), 1);
    EXPECT_EQ(Lone::sBuilt, builtBefore + 2);
}

TEST(Singleton, RacingUsersAlwaysGetOneLivingObject)
{
    std::vector<std::jthread> users(4);
    for (std::jthread& user : users)
        user = std::jthread(
            []
            {
                // Each round drops its reference at once, so the object is built and torn down
                // again and again while the threads overlap.
                for (int i = 0; i < 5000; ++i)
                    ASSERT_EQ(AcquireSingleton<Lone>()->GetCorners(), 1);
            });
    // Destroying a jthread joins it, so all users are done before the count is read.
    users.clear();
    EXPECT_EQ(Lone::sAlive, 0);
}

TEST(ClassFactory, KeepsTheNamesOfAClassAndPassesOnWhatItsCreatorThrows)
{
    constexpr Guid kShapeClassID{"11111111-0000-4000-8000-0000000000C1"};
    constexpr Guid kCategory{"11111111-0000-4000-8000-0000000000C2"};
    EXPECT_EQ(CreateClassInstanceRef(kShapeClassID), nullptr);
    EXPECT_FALSE(ClassFactory::GetClassInfo(kShapeClassID));

    // The creator always throws, to show that its exception reaches the caller instead of becoming
    // a null reference.
    ClassFactory::RegisterKRXClass(
        kShapeClassID, "kShapeClassID", "Shape", [](InterfaceRef<KRXUnknown>&) { throw InterfaceNotFoundException(); },
        [] { return std::vector{kCategory}; });
    const auto info = ClassFactory::GetClassInfo(kShapeClassID);
    ASSERT_TRUE(info);
    EXPECT_EQ(std::tie(info->mIDName, info->mClassName, info->mCategories),
              std::tuple("kShapeClassID", "Shape", std::vector{kCategory}));
    try
    {
        CreateClassInstanceRef(kShapeClassID);
        ADD_FAILURE() << "the creator's exception was lost";
    }
    catch (const InterfaceNotFoundException& inError)
    {
        EXPECT_STREQ(inError.what(), "The requested interface has not been registered.");
    }

    // Registering the same ID again replaces the names, the creator and the categories.
    ClassFactory::RegisterKRXClass(
        kShapeClassID, "kSquareClassID", "Square",
        [](InterfaceRef<KRXUnknown>& outInstance) { outInstance = MakeRef<Square>()->GetSelfRef(); },
        &KRXGetClassCategories);
    EXPECT_EQ(CreateClassInstanceRef(kShapeClassID).Query<IShape>()->GetCorners(), 4);
    EXPECT_EQ(ClassFactory::GetClassInfo(kShapeClassID)->mClassName, "Square");
    EXPECT_TRUE(ClassFactory::GetClassInfo(kShapeClassID)->mCategories.empty());
}

TEST(Guid, TextRoundTripsAndMalformedTextIsNull)
{
    EXPECT_EQ(Guid("ABBB22E3-1D4D-4c87-8BFF-3162577F0528").AsString(), u"abbb22e3-1d4d-4c87-8bff-3162577f0528");
    // One digit short; the next two have a plus sign in place of a hyphen and a G among the hex
    // digits.
    EXPECT_TRUE(Guid("ABBB22E3-1D4D-4c87-8BFF-3162577F052").IsNull());
    EXPECT_TRUE(Guid("ABBB22E3-1D4D-4c87-8BFF+3162577F0528").IsNull());
    EXPECT_TRUE(Guid("ABBB22EG-1D4D-4c87-8BFF-3162577F0528").IsNull());
    EXPECT_NE(Guid::CreateUnique(), Guid::CreateUnique());
}
} // namespace
} // namespace KRX
