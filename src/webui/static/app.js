'use strict';

async function api(method, path, body) {
  const opts = { method, credentials: 'same-origin', headers: {} };
  if (body !== undefined) {
    opts.headers['Content-Type'] = 'application/json';
    opts.body = JSON.stringify(body);
  }
  const res = await fetch(path, opts);
  let data = null;
  try { data = await res.json(); } catch (e) { data = null; }
  return { status: res.status, data };
}

function show(loggedIn, username) {
  document.getElementById('login-view').hidden = loggedIn;
  document.getElementById('home-view').hidden = !loggedIn;
  document.getElementById('current-user').textContent = username || '';
}

async function refresh() {
  const me = await api('GET', '/api/admin/me');
  if (me.status === 200 && me.data) show(true, me.data.username);
  else show(false);
}

document.getElementById('login-form').addEventListener('submit', async (ev) => {
  ev.preventDefault();
  const err = document.getElementById('login-error');
  err.textContent = '';
  const res = await api('POST', '/api/admin/login', {
    username: document.getElementById('username').value,
    password: document.getElementById('password').value,
  });
  if (res.status === 200) {
    document.getElementById('password').value = '';
    await refresh();
  } else {
    err.textContent = (res.data && res.data.error) || '登录失败';
  }
});

document.getElementById('logout').addEventListener('click', async (ev) => {
  ev.preventDefault();
  await api('POST', '/api/admin/logout');
  show(false);
});

refresh();
