/*
 * Wraps clips, bins, projects and selections in objects that hand back what they were built with.
 * MakeProject puts its items into a new bin that serves as the root, so a walk through a project
 * starts at that bin, and GetType tells at each item whether to go on into a bin or to take a
 * master clip.
 */
#include "Tarnwell/InMemory.h"

#include "KRXFoundation/Implements.h"

namespace TWL::InMemory
{
namespace
{
class ClipItem final : public KRX::Implements<IProjectItem, IMasterClipItem>
{
public:
    explicit ClipItem(KRX::InterfaceRef<IMasterClip> inMasterClip) : mMasterClip(std::move(inMasterClip)) {}

    ProjectItemType GetType() const override { return ProjectItemType::kClip; }
    KRX::InterfaceRef<IMasterClip> GetMasterClip() const override { return mMasterClip; }

private:
    const KRX::InterfaceRef<IMasterClip> mMasterClip;
};

// Shared by bins and project item selections. It is no IProjectItem itself: Bin adds that face and
// with it GetType, while a selection stays without a type.
class Container : public KRX::Implements<IProjectItemContainer>
{
public:
    explicit Container(ProjectItems inItems) : mItems(std::move(inItems)) {}

    ProjectItems GetItems() const final { return mItems; }

private:
    const ProjectItems mItems;
};

class Bin final : public KRX::Extends<Container, IProjectItem>
{
public:
    using Extends::Extends;

    ProjectItemType GetType() const override { return ProjectItemType::kBin; }
};

class Project final : public KRX::Implements<IProject>
{
public:
    Project(KRX::InterfaceRef<IProjectItem> inRoot, const ProjectSettings& inSettings)
        : mRoot(std::move(inRoot)), mSettings(inSettings)
    {
    }

    KRX::InterfaceRef<IProjectItem> GetRootItem() const override { return mRoot; }
    ProjectSettings GetSettings() const override { return mSettings; }

private:
    const KRX::InterfaceRef<IProjectItem> mRoot;
    const ProjectSettings mSettings;
};

// One list serves both interfaces, so a caller may query either from the other.
class TrackItemSelection final : public KRX::Implements<ITrackItemSelection, ITrackItemList>
{
public:
    explicit TrackItemSelection(TrackItems inItems) : mItems(std::move(inItems)) {}

    TrackItems GetTrackItems() const override { return mItems; }

private:
    const TrackItems mItems;
};
} // namespace

KRX::InterfaceRef<IProjectItem> MakeClipItem(KRX::InterfaceRef<IMasterClip> inMasterClip)
{
    return KRX::MakeRef<ClipItem>(std::move(inMasterClip));
}

KRX::InterfaceRef<IProjectItem> MakeBin(ProjectItems inItems)
{
    return KRX::MakeRef<Bin>(std::move(inItems));
}

// An empty list still gives a root, namely a bin without items, so callers need not expect a null
// root from here.
KRX::InterfaceRef<IProject> MakeProject(ProjectItems inItems, const ProjectSettings& inSettings)
{
    return KRX::MakeRef<Project>(MakeBin(std::move(inItems)), inSettings);
}

KRX::InterfaceRef<ITrackItemSelection> SelectTrackItems(TrackItems inItems)
{
    return KRX::MakeRef<TrackItemSelection>(std::move(inItems));
}

KRX::InterfaceRef<IProjectItemSelection> SelectProjectItems(ProjectItems inItems)
{
    // The selection needs no class of its own, because Container already implements all that
    // IProjectItemSelection asks for.
    return KRX::MakeRef<KRX::Extends<Container, IProjectItemSelection>>(std::move(inItems));
}
} // namespace TWL::InMemory
