#pragma once

#include "AppState.h"
#include "Categories.h"
#include "OpQueue.h"
#include "Seams.h"
#include "WindowOps.h"

#include <QWidget>
#include <array>
#include <functional>
#include <set>
#include <thread>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace lanzhou {

class KeywordEditor;
class LinkStrip;
class ListCombo;
class TipProvider;

/// Client size of the main window: a 600 x 500 window less a 3-pixel fixed frame on each side
/// and a 23-pixel title bar.
inline constexpr int MainClientWidth = 594;
inline constexpr int MainClientHeight = 471;

/// The main window: every control, the event table, and the window operations the core uses.
/// Operations called on a worker are carried out on the user-interface thread in the order the
/// worker made them; sets and appends are queued and return at once, reads and boxes wait.
class MainWindow : public QWidget, public WindowOps {
    Q_OBJECT

public:
    /// Builds the window with every control in its initial state, centred; `state` must outlive
    /// every worker, so the program keeps it for the life of the process.
    MainWindow(AppState& state, WindowSeams seams, QWidget* parent = nullptr);
    ~MainWindow() override;

    /// The created handler: paths, welcome text, tips, configuration and category 1.
    void startUp();
    /// At process exit, on the user-interface thread: applies (and saves) every operation
    /// workers have queued and refuses later ones.
    void shutDown();
    /// Closes the window for a termination signal (a logout, Ctrl+C): as the close button does,
    /// but without opening the maker's page, which nobody asked to see.
    void closeForSignal();
    /// Applies queued worker operations now, as the event loop would; for tests and benches.
    void drainQueuedOps();

    /// The tip provider of the main window.
    TipProvider* tips() const { return m_tips; }
    /// The category handlers.
    KeywordCategories& categories() { return m_categories; }

    /// The editor's text; from a worker, after every operation it queued before.
    Text readText(Editor editor) override;
    /// Sets the text and runs the change handler; from a worker, queued and applied in order.
    void setText(Editor editor, const Text& text) override;
    /// Appends and runs the change handler; from a worker, queued and applied in order.
    void appendText(Editor editor, const Text& text) override;
    /// A modal box on the user-interface thread; a worker's box leaves the window usable and the
    /// worker waits until it is dismissed.
    void showMessage(const Text& text, const Text& title, MessageButtons buttons) override;
    /// Sets a category button's caption; a worker waits until it is done.
    void setCategoryCaption(int category, const Text& caption) override;
    /// Writes a combo's text field without picking an item; a worker waits until it is done.
    void setComboText(Combo combo, const Text& text) override;

signals:
    /// The window has been closed and the maker's page asked for; the program ends its loop.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool onUiThread() const { return std::this_thread::get_id() == m_uiThread; }
    void buildControls();
    void connectEvents();
    void attachTips();
    void applyQueued(QueuedOp& op);
    void flushAppends();
    void applySet(Editor editor, const Text& text);
    void applyAppend(Editor editor, const Text& text, bool deferWidget);
    Text readNow(Editor editor) const;
    // Runs `work` here on the user-interface thread, or there behind the queue and waits.
    void runOnUi(const std::function<void()>& work);
    KeywordEditor* editor(Editor which) const;
    void wakeUi();
    void reportShortConfiguration(int lines);

    AppState& m_state;
    WindowSeams m_seams;
    std::thread::id m_uiThread;
    bool m_closed = false;
    bool m_closingForSignal = false;
    OpQueue m_queue;
    KeywordCategories m_categories;

    QGroupBox* m_seedGroup = nullptr;
    QGroupBox* m_resultsGroup = nullptr;
    QGroupBox* m_settingsGroup = nullptr;
    QGroupBox* m_explanationGroup = nullptr;
    KeywordEditor* m_seedEditor = nullptr;
    KeywordEditor* m_resultsEditor = nullptr;
    QLineEdit* m_status = nullptr;
    QLabel* m_depthLabel = nullptr;
    QLabel* m_delayLabel = nullptr;
    ListCombo* m_depthCombo = nullptr;
    ListCombo* m_delayCombo = nullptr;
    std::array<QRadioButton*, CategoryCount> m_categoryButtons{};
    QPushButton* m_settingsButton = nullptr;
    QPushButton* m_filterButton = nullptr;
    QPushButton* m_dedupeButton = nullptr;
    QPushButton* m_startButton = nullptr;
    LinkStrip* m_links = nullptr;
    TipProvider* m_tips = nullptr;
};

} // namespace lanzhou
