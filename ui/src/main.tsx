import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './theme';
import { startTheme } from './theme/colorScheme';
import { App } from './App';

startTheme();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
