#pragma once

#include <QList>
#include <algorithm>
#include <memory>

// Told of every change to a TTypedList, in the manner of an item model.
class TListObserver
{
public:
    virtual ~TListObserver() = default;
    virtual void ListAboutToInsert(int first, int last) = 0;
    virtual void ListInserted() = 0;
    virtual void ListAboutToRemove(int first, int last) = 0;
    virtual void ListRemoved() = 0;
    virtual void ListAboutToReset() = 0;
    virtual void ListReset() = 0;
    // The entry at `from` moves so that it ends up at index `to` (from != to).
    virtual void ListAboutToMove(int from, int to) = 0;
    virtual void ListMoved() = 0;
};

// An ordered list of references; with OwnsPages set it destroys its entries when they are
// cleared and when it is destroyed.
template<class T>
class TTypedList
{
public:
    explicit TTypedList(bool ownsPages = true)
        : OwnsPages(ownsPages)
    { }
    TTypedList(const TTypedList &) = delete;
    TTypedList &operator=(const TTypedList &) = delete;
    virtual ~TTypedList()
    {
        m_observer = nullptr;
        Clear();
    }

    bool OwnsPages;

    int Count() const { return int(m_items.size()); }
    T *Items(int index) const { return m_items.at(index); }
    int IndexOf(const T *item) const { return int(m_items.indexOf(const_cast<T *>(item))); }
    const QList<T *> &All() const { return m_items; }

    // Appends and returns the new index.
    int Add(T *item)
    {
        const int index = Count();
        if (m_observer)
            m_observer->ListAboutToInsert(index, index);
        m_items.append(item);
        if (m_observer)
            m_observer->ListInserted();
        return index;
    }

    // Appends many at once (one notification).
    void AddMany(const QList<T *> &items)
    {
        if (items.isEmpty())
            return;
        const int first = Count();
        if (m_observer)
            m_observer->ListAboutToInsert(first, first + int(items.size()) - 1);
        m_items.append(items);
        if (m_observer)
            m_observer->ListInserted();
    }

    // Exchanges two neighbouring entries.
    void ExchangeNeighbours(int first)
    {
        if (m_observer)
            m_observer->ListAboutToMove(first + 1, first);
        m_items.swapItemsAt(first, first + 1);
        if (m_observer)
            m_observer->ListMoved();
    }

    // Removes without destroying; callers that own the entry destroy it.
    void Delete(int index)
    {
        if (m_observer)
            m_observer->ListAboutToRemove(index, index);
        m_items.removeAt(index);
        if (m_observer)
            m_observer->ListRemoved();
    }

    // Removes and (when owning) destroys the entry.
    void Destroy(int index)
    {
        T *item = Items(index);
        Delete(index);
        if (OwnsPages)
            std::unique_ptr<T> gone(item);
    }

    // Removes the entries at `indexes` (any order; repeats and indexes out of range are
    // ignored) and, when owning, destroys them once all are out. The observer hears one
    // removal per run of neighbouring entries, the last run first, or with `asReset` a single
    // reset: each removal costs an observer such as a sorted view a pass over the whole list.
    void DestroyMany(QList<int> indexes, bool asReset)
    {
        std::sort(indexes.begin(), indexes.end());
        indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
        indexes.removeIf([this](int i) { return i < 0 || i >= Count(); });
        if (indexes.isEmpty())
            return;
        QList<T *> gone;
        gone.reserve(indexes.size());
        if (asReset) {
            if (m_observer)
                m_observer->ListAboutToReset();
            QList<T *> kept;
            kept.reserve(m_items.size() - indexes.size());
            qsizetype next = 0;
            for (int i = 0; i < Count(); ++i) {
                if (next < indexes.size() && indexes.at(next) == i) {
                    gone.append(m_items.at(i));
                    ++next;
                } else {
                    kept.append(m_items.at(i));
                }
            }
            m_items.swap(kept);
            if (m_observer)
                m_observer->ListReset();
        } else {
            for (qsizetype end = indexes.size(); end > 0;) {
                qsizetype begin = end - 1;
                while (begin > 0 && indexes.at(begin - 1) == indexes.at(begin) - 1)
                    --begin;
                const int first = indexes.at(begin);
                const int last = indexes.at(end - 1);
                if (m_observer)
                    m_observer->ListAboutToRemove(first, last);
                gone.append(m_items.mid(first, last - first + 1));
                m_items.remove(first, last - first + 1);
                if (m_observer)
                    m_observer->ListRemoved();
                end = begin;
            }
        }
        if (OwnsPages)
            for (T *item : gone)
                std::unique_ptr<T> destroyed(item);
    }

    void Clear()
    {
        if (m_observer)
            m_observer->ListAboutToReset();
        QList<T *> items;
        items.swap(m_items);
        if (m_observer)
            m_observer->ListReset();
        if (OwnsPages)
            for (T *item : items)
                std::unique_ptr<T> gone(item);
    }

    void SetObserver(TListObserver *observer) { m_observer = observer; }

private:
    QList<T *> m_items;
    TListObserver *m_observer = nullptr;
};
