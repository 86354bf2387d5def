
(function () {
    try {
        // Once per page: the page reads itself as visible and focused even in a hidden window.
        if (!window.twDropVisibilitySpoofed) {
            window.twDropVisibilitySpoofed = true;
            Object.defineProperty(document, 'visibilityState', {
                configurable: true, get: function () { return 'visible'; }
            });
            Object.defineProperty(document, 'hidden', {
                configurable: true, get: function () { return false; }
            });
            Object.defineProperty(document, 'hasFocus', {
                configurable: true, value: function () { return true; }
            });
        }
        // Every run: the page's own listeners read the state again.
        document.dispatchEvent(new Event('visibilitychange'));

        var dropClaimed = false;
        var pointsClaimed = false;

        var bonus = document.querySelector('.claimable-bonus__icon');
        if (bonus) {
            bonus.click();
            pointsClaimed = true;
        }

        var claimTexts = ['claim', '領取', '現在領取', 'claim now'];
        document.querySelectorAll('button').forEach(function (button) {
            var text = (button.innerText || button.textContent || '').trim().toLowerCase();
            if (claimTexts.indexOf(text) !== -1 &&
                !button.querySelector('.claimable-bonus__icon') &&
                !button.closest('.community-points-summary')) {
                button.click();
                dropClaimed = true;
            }
        });

        var video = document.querySelector('video');
        if (video) {
            video.muted = true;
            if (video.paused) {
                try {
                    var playing = video.play();
                    if (playing && typeof playing.catch === 'function') playing.catch(function () {});
                } catch (refused) {
                    // A refused play is no failure of the run.
                }
            }
        }

        ['player-overlay-mature-accept',
         'content-classification-gate-overlay-start-watching-button',
         'player-overlay-play-button'].forEach(function (target) {
            var gate = document.querySelector('[data-a-target="' + target + '"]');
            if (gate) gate.click();
        });

        return { drop: dropClaimed, points: pointsClaimed };
    } catch (error) {
        return null;
    }
})();
