
(function () { return null; })()
