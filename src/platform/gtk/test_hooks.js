// Test switch only: tells the test harness when the page's DOM is ready.
document.addEventListener('DOMContentLoaded', () => {
  window.webkit.messageHandlers.lumoTest.postMessage(location.href);
});
